// A starting corpus for the bill fuzzers: bills made with the bill builder
// that reach every branch of the walk and the rewrite.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kor::testing {

// (file name, bytes) pairs.
std::vector<std::pair<std::string, std::string>> bill_seeds();

// Writes every seed into `directory` (made if absent). Returns the count.
std::size_t write_bill_seeds(const std::string& directory);

// The fuzzers' start: with KOR_BILL_SEEDS=DIR set, writes the seeds there and
// ends the process (the run scripts use this to lay out the corpus).
void write_seeds_if_asked();

}  // namespace kor::testing
