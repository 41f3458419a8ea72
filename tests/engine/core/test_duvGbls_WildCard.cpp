// WildCard: edge cases, the rule's quirks, and agreement of the
// table-driven matcher with a direct recursive reading of the rule.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "engine/core/duvGbls.h"

namespace {

struct WildCase {
    const char *name;
    const char *spec;
    bool match;
};

const WildCase kCases[] = {
    // Edge cases of the rule.
    {"readme.txt", "*.*", true},
    {"readme", "*.*", false},
    {"a\\b\\c.txt", "*.txt", true},
    {"a\\b\\c.txt", "x\\*.txt", false},
    {"README.TXT", "readme.txt", true},
    {"readme.txt", "README.*", true},
    // Directory parts are compared only when the pattern has one.
    {"a\\b\\c.txt", "a\\b\\c.txt", true},
    {"a\\b\\c.txt", "a\\*\\c.txt", true},
    {"a\\b\\c.txt", "*\\c.txt", true},
    {"a\\b\\c.txt", "a\\c.txt", false},
    {"c.txt", "a\\c.txt", false},
    {"d:\\x\\c.txt", "*.txt", true},
    {"d:c.txt", "c.txt", true},   // ':' also ends a directory part
    // '?' is exactly one character.
    {"a1.txt", "a?.txt", true},
    {"a.txt", "a?.txt", false},
    {"a12.txt", "a?.txt", false},
    // '*' as the last character takes everything; elsewhere it needs something after it.
    {"abc.txt", "a*", false},   // "a*" has no extension: ".txt" vs "" fails
    {"abc", "a*", true},
    {"abc", "*", true},
    {"abc.txt", "*", false},   // the same rule: extension against an empty one
    {"abc.txt", "*.t*", true},
    {"abc.txt", "*c.txt", true},
    {"abc.txt", "*x.txt", false},
    {"a.b.c", "*.c", true},
    {"a.b.c", "*.b", false},
    // Wildcards count in the name too.
    {"*.txt", "readme.txt", true},
    {"a?c.txt", "abc.txt", true},
    // Empty texts.
    {"", "", true},
    {"", "*", true},
    {"", "*.*", false},   // the names match, but "" against ".*" (no leading '*') does not
    {"abc", "", false},
    {"abc.", "abc.", true},
};

TEST(WildCard, Cases) {
    for (const WildCase &c : kCases) {
        EXPECT_EQ(WildCard(c.name, c.spec), c.match) << c.name << " vs " << c.spec;
    }
}

// ---------------------------------------------------------------------------
// The rule read directly, recursively; only for short texts.

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool RefRest(const std::string &s, std::size_t i, const std::string &p, std::size_t j) {
    while (true) {
        if (i == s.size() && j == p.size()) return true;
        if (i == s.size()) return p.find_first_not_of('*', j) == std::string::npos;
        if (j == p.size()) return s.find_first_not_of('*', i) == std::string::npos;
        if (p[j] == '*') {
            if (j + 1 == p.size()) return true;
            for (std::size_t k = i; k < s.size(); ++k)
                if (RefRest(s, k, p, j + 1)) return true;
            return false;
        }
        if (s[i] == '*') {
            if (i + 1 == s.size()) return true;
            for (std::size_t k = j; k < p.size(); ++k)
                if (RefRest(s, i + 1, p, k)) return true;
            return false;
        }
        if (s[i] != '?' && p[j] != '?' && Up(s[i]) != Up(p[j])) return false;
        ++i;
        ++j;
    }
}

bool RefMatch(const std::string &s, const std::string &p) {
    if (s.empty() && p.empty()) return true;
    if (s.empty()) return p[0] == '*';
    if (p.empty()) return s[0] == '*';
    return RefRest(s, 0, p, 0);
}

TEST(WildCard, AgreesWithTheRecursiveRuleOnRandomTexts) {
    std::mt19937 rng(4242);
    const char alphabet[] = "aAb*?*";
    auto randomText = [&](std::size_t maxLen) {
        std::string t(rng() % (maxLen + 1), ' ');
        for (char &c : t) c = alphabet[rng() % 6];
        return t;
    };
    for (int i = 0; i < 20000; ++i) {
        // No '.', '\' or ':' so that WildCard compares the whole texts once
        // (and the empty extensions, which always match).
        const std::string s = randomText(7), p = randomText(7);
        ASSERT_EQ(WildCard(s, p), RefMatch(s, p)) << "'" << s << "' vs '" << p << "'";
    }
}

TEST(WildCard, HostileNamesStayFast) {
    // A backtracking matcher takes exponential time here.
    const std::string name = std::string(3000, '*') + "x.txt";
    const std::string spec = "*a*b*c*d*e*f*g*h*.txt";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WildCard(std::string(3000, 'a') + ".dat", spec));
    EXPECT_TRUE(WildCard(name, spec));   // the name's '*' matches the pattern's letters
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
