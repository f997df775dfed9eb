// Every list of the programs written by hand in the tree names the
// programs the build declares (the top-level CMakeLists.txt): all the
// deliverables or all the telemetry programs, in any order. A list is a run
// of program names with nothing but blanks, commas, quotes, "|", comment
// marks, "\n" escapes, "and" and "or" between them (a variant such as
// real-xband goes with its program), five names or more: fewer are prose
// that names a few programs, or the filing rules. The READMEs, docs/ and the
// changelog are prose and history and are not read, nor anything under a
// build folder, nor this file (its table of lists that are partial on
// purpose).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zak_programs.h"

namespace {

namespace fs = std::filesystem;

struct List {
    int line = 0;
    std::set<std::string> names;
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '/'; }
// A word starts with a letter, a digit, "_" or "/" ("-merge" of a shell
// default is "-" and then merge).
bool word_start(char c) { return word_char(c) && c != '-'; }

bool separator_word(const std::string &w)
{
    return w == "or" || w == "and" || w.find_first_not_of("/#-*") == std::string::npos;
}

// NAME-something of a program NAME.
bool variant(const std::string &w, const std::set<std::string> &known)
{
    const auto dash = w.find('-');
    return dash != std::string::npos && dash > 0 && known.count(w.substr(0, dash)) != 0;
}

// The runs of program names in a text, each with the line it starts on.
std::vector<List> lists_in(const std::string &text, const std::set<std::string> &known, std::size_t min_names)
{
    std::vector<List> out;
    List run;
    int line = 1;
    const auto close = [&] {
        if (run.names.size() >= min_names)
            out.push_back(run);
        run = {};
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (word_start(c)) {
            std::size_t j = i;
            while (j < text.size() && (word_char(text[j]) || (text[j] == '.' && j + 1 < text.size() && word_char(text[j + 1]))))
                ++j;
            const std::string w = text.substr(i, j - i);
            if (known.count(w) != 0) {
                if (run.names.empty())
                    run.line = line;
                run.names.insert(w);
            } else if (!separator_word(w) && !variant(w, known)) {
                close();
            }
            i = j;
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            i += 2;   // "\n" in a C string
        } else {
            if (c == '\n')
                ++line;
            else if (std::isspace(static_cast<unsigned char>(c)) == 0 && std::string_view(",|\"'`#*").find(c) == std::string_view::npos)
                close();
            ++i;
        }
    }
    close();
    return out;
}

bool skipped(const fs::path &rel)
{
    const std::string first = rel.begin()->string();
    const std::string name = rel.filename().string();
    return first == ".git" || first.rfind("build", 0) == 0 || first == "docs" || name == "README.md" ||
           rel == "packaging/changelog" || rel == "tests/unit/lists/program_lists_test.cpp";
}

std::string text_of(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string joined(const std::set<std::string> &names)
{
    std::string t;
    for (const auto &n : names)
        t.append(t.empty() ? "" : " ").append(n);
    return t;
}

// Lists that name some of the programs on purpose: FILE and the names.
struct Partial {
    const char *file;
    std::set<std::string> names;
};

TEST(ProgramLists, EveryHandWrittenListNamesTheDeclaredPrograms)
{
    std::set<std::string> all, telemetry;
    for (const auto d : station::deliverables)
        all.emplace(d);
    for (const auto &t : station::telemetry_programs)
        telemetry.emplace(t.name);
    const std::vector<Partial> partial{
        // the programs the benchmark runs
        {"bench/run.sh", {"merge", "passfold", "bandfold", "dumpview", "passcheck"}},
        // the folders, in the order of their libraries
        {"CMakeLists.txt", {"merge", "passfold", "bandfold", "real", "dumpview"}},
    };

    const fs::path root = ZAK_SOURCE_DIR;
    std::vector<std::string> drift;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        if (skipped(rel) || (it->is_directory() && fs::exists(it->path() / "CMakeCache.txt"))) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->file_size() > (1U << 20))
            continue;
        const std::string text = text_of(it->path());
        if (text.find('\0') != std::string::npos)
            continue;
        for (const List &l : lists_in(text, all, 5)) {
            if (l.names == all || l.names == telemetry)
                continue;
            if (std::any_of(partial.begin(), partial.end(),
                            [&](const Partial &p) { return rel == p.file && p.names == l.names; }))
                continue;
            std::set<std::string> lacks;
            std::set_difference(telemetry.begin(), telemetry.end(), l.names.begin(), l.names.end(),
                                std::inserter(lacks, lacks.end()));
            drift.push_back(rel.string() + ":" + std::to_string(l.line) + ": names " + joined(l.names) +
                            "; lacks the telemetry programs " + joined(lacks));
        }
    }
    for (const auto &d : drift)
        ADD_FAILURE() << d;
}

TEST(ProgramLists, ARunOfNamesIsOneList)
{
    const std::set<std::string> known{"merge", "merge_hk", "real", "bandfold"};
    struct Case {
        const char *text;
        std::vector<std::set<std::string>> lists;
    };
    const std::vector<Case> cases{
        {"merge | merge_hk | real) ;;", {{"merge", "merge_hk", "real"}}},
        {"# merge, merge_hk,\n#   real or bandfold (default)", {{"merge", "merge_hk", "real", "bandfold"}}},
        {"\"merge, merge_hk,\\n\"\n    \"real\"", {{"merge", "merge_hk", "real"}}},
        {"merge and its editions, real, bandfold", {}},
        {"{merge, real}, {merge_hk, bandfold}", {}},
        {"bin/merge bin/real bin/bandfold", {}},
        {"merge real real-xband merge_hk", {{"merge", "real", "merge_hk"}}},
        {"${P:-merge real merge_hk}", {{"merge", "real", "merge_hk"}}},
        {"/* merge, real,\n * merge_hk */", {{"merge", "real", "merge_hk"}}},
        {"x merge merge_hk real; merge real bandfold", {{"merge", "merge_hk", "real"}, {"merge", "real", "bandfold"}}},
    };
    for (const Case &c : cases) {
        std::vector<std::set<std::string>> got;
        for (const List &l : lists_in(c.text, known, 3))
            got.push_back(l.names);
        EXPECT_EQ(got, c.lists) << c.text;
    }
}

} // namespace
