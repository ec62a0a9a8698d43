// VXTokenizer: splits a text at any of a set of delimiter characters.
//   VXTokenizer t(text, ",", true, false, 0);
// trim:      blanks (space, tab, CR, LF) around each token are removed
// keepEmpty: empty tokens (between two delimiters, or at the ends) are kept;
//            false collapses runs of delimiters, as splitting a command line needs
// maxTokens: 0 = no limit; n > 0 = at most n tokens, the last holding the rest
#pragma once
#include <vector>
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXTokenizer {
public:
    VXTokenizer(const VXString& text, const VXString& delimiters,
                bool trim = true, bool keepEmpty = false, int maxTokens = 0);

    bool hasMoreTokens() const { return m_next < m_tokens.size(); }
    // The next token; empty when none are left.
    VXString nextToken();
    int getTokenCount() const { return int(m_tokens.size()); }
    // Token by index; empty outside.
    VXString getToken(int index) const;
    // Starts nextToken() again from the first token.
    void reset() { m_next = 0; }

private:
    std::vector<VXString> m_tokens;
    size_t m_next = 0;
};

} // namespace vexa
