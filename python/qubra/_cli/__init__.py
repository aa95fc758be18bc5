"""The ``qubra`` command line: info, material lists and conversion to NumPy arrays.

Only this package prints; the library itself stays silent.
"""
