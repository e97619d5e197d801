#ifndef QUILVANE_TESTS_SUPPORT_TEXT_DUMP_H
#define QUILVANE_TESTS_SUPPORT_TEXT_DUMP_H

// Readable renderings of texts and token lists, so that a failing table row
// shows the difference at a glance.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "expansion/note_token.h"
#include "common/warnings.h"

namespace quilvane::testing {

// The whole text with line ends, tabs, backslashes and every byte outside
// printable ASCII written visibly: \n, \r, \t, \\, \xNN.
inline std::string visible(std::string_view text) { return visibleText(text, text.size()); }

// Tokens or entries as "text/level", separated by spaces: "c/8 d/8 r/9".
inline std::string dumpTokens(const TokenList& tokens) {
  std::string dump;
  for (const NoteToken& token : tokens) {
    if (!dump.empty()) dump += ' ';
    dump += visible(token.text) + "/" + std::to_string(token.octaveLevel);
  }
  return dump;
}

// The reverse of dumpTokens for texts without spaces or "/": "c/8 r/9" gives
// c at 8 and r at 9. The token texts view `dump`, which must outlive them.
inline TokenList tokensFrom(std::string_view dump) {
  std::vector<NoteToken> read;
  while (!dump.empty()) {
    const size_t end = std::min(dump.find(' '), dump.size());
    const std::string_view item = dump.substr(0, end);
    const size_t slash = item.rfind('/');
    read.push_back(NoteToken{item.substr(0, slash), std::stoll(std::string(item.substr(slash + 1)))});
    dump.remove_prefix(std::min(end + 1, dump.size()));
  }
  TokenList tokens(read.size(), nullptr);
  std::copy(read.begin(), read.end(), tokens.begin());
  return tokens;
}

}  // namespace quilvane::testing

#endif
