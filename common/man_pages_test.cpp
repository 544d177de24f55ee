// The manual pages' message tables against the catalogues: a text changed
// in one place and not in the other, or a message added without a line in
// its page, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/messages.h"

namespace kor {
namespace {

std::vector<std::string> page_lines(const std::string& page) {
    std::ifstream in(std::string(KOR_SOURCE_DIR) + "/man/" + page);
    EXPECT_TRUE(in) << page;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string unescape(std::string text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'e' || text[i + 1] == '-')) {
            plain.push_back(text[i + 1] == 'e' ? '\\' : '-');
            ++i;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
}

// The messages of a page's tables, as the catalogue holds them: a row is
// "CODE<tab>T{" and then the text in bold on a line of its own; the code
// "\(em" stands for a message without a number.
std::set<std::string> table_messages(const std::string& page) {
    const std::vector<std::string> lines = page_lines(page);
    std::set<std::string> messages;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& row = lines[i];
        const std::size_t tab = row.find('\t');
        if (tab == std::string::npos || tab == 0 || row.substr(tab) != "\tT{") continue;
        const std::string& text = lines[i + 1];
        EXPECT_TRUE(text.starts_with("\\fB") && text.ends_with("\\fP")) << page << ": " << text;
        const std::string code = row.substr(0, tab);
        const std::string message = unescape(text.substr(3, text.size() - 6));
        messages.insert(code == "\\(em" ? message : code + "  " + message);
    }
    return messages;
}

std::set<std::string> catalogue_texts(MessageCatalogue catalogue) {
    std::set<std::string> texts;
    for (const MessageEntry& entry : catalogue) texts.insert(trimmed(entry.text));
    return texts;
}

TEST(ManPages, MessageTablesShowTheCataloguesTexts) {
    struct Case {
        const char* page;
        MessageCatalogue catalogue;
        bool whole;  // every text of the catalogue has its row
    } cases[] = {
        {"appxfer.1", catalogue_a(), true},
        {"xferfix.1", catalogue_a(), false},
        {"storykit.1", catalogue_b(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::set<std::string> rows = table_messages(c.page);
        const std::set<std::string> texts = catalogue_texts(c.catalogue);
        EXPECT_GT(rows.size(), 10u);
        for (const std::string& row : rows) EXPECT_TRUE(texts.count(row)) << "not in the catalogue: " << row;
        if (c.whole) {
            for (const std::string& text : texts) EXPECT_TRUE(rows.count(text)) << "no row: " << text;
        }
    }
}

}  // namespace
}  // namespace kor
