"""``python -m qubra``: the command line."""

from qubra._cli.main import entry

if __name__ == "__main__":
    entry()
