#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qubra::testing {

// The rows of the corpus's MANIFEST.tsv below its header, each split at its tabs; none when
// there is no corpus.
inline std::vector<std::vector<std::string>> manifest_rows(const std::filesystem::path& corpus) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(corpus / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string>& fields = rows.emplace_back();
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');)
            fields.push_back(field);
    }
    return rows;
}

}  // namespace qubra::testing
