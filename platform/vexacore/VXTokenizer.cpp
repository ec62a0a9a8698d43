/*
 * Splits the whole text in the constructor, so that the other methods only read stored copies and
 * the source text may go away.
 */
#include "platform/vexacore/VXTokenizer.h"

namespace vexa {

VXTokenizer::VXTokenizer(const VXString& text, const VXString& delimiters, bool trim, bool keepEmpty,
                         int maxTokens) {
    std::string_view rest(text);
    while (true) {
        // With a limit of 2 and a blank as delimiter, "a b c" gives "a" and "b c".
        bool last = maxTokens > 0 && int(m_tokens.size()) == maxTokens - 1;
        size_t cut = last || delimiters.empty() ? std::string_view::npos : rest.find_first_of(delimiters);
        VXString piece(rest.substr(0, cut));
        if (trim) piece = piece.trimmed();
        if (keepEmpty || !piece.empty()) m_tokens.push_back(std::move(piece));
        if (cut == std::string_view::npos) break;
        // A delimiter at the very end leaves an empty rest and one more round, so "a," gives "a"
        // and "" when empty tokens are kept.
        rest.remove_prefix(cut + 1);
        // Without empty tokens, skip the rest of a run of delimiters so that a
        // token limit counts real tokens only.
        if (!keepEmpty) {
            size_t next = rest.find_first_not_of(delimiters);
            if (next == std::string_view::npos) break;
            rest.remove_prefix(next);
        }
    }
}

VXString VXTokenizer::nextToken() {
    return m_next < m_tokens.size() ? m_tokens[m_next++] : VXString();
}

VXString VXTokenizer::getToken(int index) const {
    return index >= 0 && size_t(index) < m_tokens.size() ? m_tokens[size_t(index)] : VXString();
}

} // namespace vexa
