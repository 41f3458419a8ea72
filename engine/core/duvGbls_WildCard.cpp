// The engine's wildcard match (WildCard).
//
// Both texts may carry '?' and '*', and names come from archives, so a
// recursive backtracking matcher could be driven into exponential time or a
// stack overflow by a name full of '*'. The rule is therefore evaluated as a
// table over (position in subject, position in pattern), filled from the ends
// backwards, one row at a time: O(n*m) time and O(m) memory for any input, with
// exactly the answers of the recursive rule:
//   - both used up: match; one used up: the other must be all '*';
//   - '*' in the pattern (checked first), then '*' in the subject: as the last
//     character of its text it takes the whole remainder; otherwise some
//     non-empty remainder of the other text must match the rest after the '*';
//   - '?' on either side or equal letters (a-z taken as A-Z): step both.
#include <vector>

#include "engine/core/duvGbls.h"

namespace {

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool AllStars(const std::string &s, std::size_t from) {
    return s.find_first_not_of('*', from) == std::string::npos;
}

bool MatchText(const std::string &s, const std::string &p) {
    const std::size_t n = s.size(), m = p.size();
    if (n == 0 && m == 0) return true;
    // At the top an empty text matches only what begins with '*'.
    if (n == 0) return p[0] == '*';
    if (m == 0) return s[0] == '*';

    // next: row i+1 of the table; nextOr[j]: any match in row i+1 at k in [j, m).
    // colOr[j]: any match at (k, j) for k in [i+1, n).
    std::vector<char> cur(m + 1), next(m + 1), nextOr(m + 1), colOr(m + 1, 0);
    for (std::size_t j = 0; j <= m; ++j) next[j] = AllStars(p, j);   // row n: subject used up
    nextOr[m] = 0;
    for (std::size_t j = m; j-- > 0;) nextOr[j] = nextOr[j + 1] || next[j];

    for (std::size_t i = n; i-- > 0;) {
        const bool subjectRestStars = AllStars(s, i);
        cur[m] = subjectRestStars;   // pattern used up
        for (std::size_t j = m; j-- > 0;) {
            const char a = s[i], b = p[j];
            bool r;
            if (b == '*') {
                r = j + 1 == m || colOr[j + 1] || cur[j + 1];
            } else if (a == '*') {
                r = i + 1 == n || nextOr[j];
            } else {
                r = (a == '?' || b == '?' || Up(a) == Up(b)) && next[j + 1];
            }
            cur[j] = r;
        }
        for (std::size_t j = 0; j <= m; ++j) colOr[j] = colOr[j] || cur[j];
        next.swap(cur);
        nextOr[m] = 0;
        for (std::size_t j = m; j-- > 0;) nextOr[j] = nextOr[j + 1] || next[j];
    }
    return next[0];
}

// Directory part: up to and including the last '\' or ':'.
std::size_t NameStart(const std::string &s) {
    std::size_t i = s.find_last_of("\\:");
    return i == std::string::npos ? 0 : i + 1;
}

std::string ExtOf(const std::string &namePart) {
    std::size_t i = namePart.rfind('.');
    return i == std::string::npos ? std::string() : namePart.substr(i);
}

} // namespace

bool WildCard(const std::string &Name, const std::string &Spec) {
    const std::size_t nameAt = NameStart(Name), specAt = NameStart(Spec);
    if (!Spec.empty() && Spec.find('\\') != std::string::npos) {
        if (!MatchText(Name.substr(0, nameAt), Spec.substr(0, specAt))) return false;
    }
    const std::string name = Name.substr(nameAt), spec = Spec.substr(specAt);
    if (!MatchText(name, spec)) return false;
    return MatchText(ExtOf(name), ExtOf(spec));
}
