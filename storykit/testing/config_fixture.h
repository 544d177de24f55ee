// Test-only helpers for start-up files: the fixtures kept in
// storykit/testdata/, and text turned into the CR LF form an editor of the
// time saved.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/fake_host.h"

namespace kor::storykit::fixtures {

inline std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

inline std::string fixture(const std::string& name) {
    return kor::testing::read_host_file(std::string(KOR_SOURCE_DIR) + "/storykit/testdata/" + name);
}

}  // namespace kor::storykit::fixtures
