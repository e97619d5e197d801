#include "reference_model.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quilvane::reference {
namespace {

// A text may hold at most 2^31 - 1 bytes: its length is a signed 32-bit count.
constexpr long long kLongestText = 2147483647LL;
constexpr long long kSmallestInteger = -2147483648LL;
constexpr long long kLargestInteger = 2147483647LL;

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

bool isWhiteSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

// The leading integer of a text: white space passed over, an optional sign,
// the longest run of digits; 0 without digits. Values beyond the signed 32-bit
// range stop at its bounds.
long long leadingInteger(const std::string& text) {
  std::size_t position = 0;
  while (position < text.size() && isWhiteSpace(text[position])) {
    ++position;
  }
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  long long magnitude = 0;
  while (position < text.size() && isDigit(text[position])) {
    magnitude = magnitude * 10 + (text[position] - '0');
    if (magnitude > kLargestInteger + 1) {
      magnitude = kLargestInteger + 1;  // already past both bounds; keep it small
    }
    ++position;
  }
  long long value = negative ? -magnitude : magnitude;
  if (value < kSmallestInteger) value = kSmallestInteger;
  if (value > kLargestInteger) value = kLargestInteger;
  return value;
}

// ---------------------------------------------------------------------------
// Definitions

// Parses the definition whose "@EK" stands at `at`: overwrites the "@EK" and,
// when the definition is complete enough and its number names a slot, stores
// its fields there.
void parseOneDefinition(std::string& text, std::size_t at, ReferenceDefinitionTable& table) {
  text[at] = ';';
  text[at + 1] = ';';
  text[at + 2] = ';';

  // The number text: the byte after "@EK", whatever it is, then every byte up
  // to the first space.
  std::size_t position = at + 3;
  if (position >= text.size()) {
    return;  // the text ends before the number text: no slot changes
  }
  std::string numberText(1, text[position]);
  ++position;
  while (position < text.size() && text[position] != ' ') {
    numberText += text[position];
    ++position;
  }
  if (position >= text.size()) {
    return;  // no space ends the number text, so no "{" follows: no slot changes
  }
  const long long number = leadingInteger(numberText);

  // From that space on to the first "{".
  while (position < text.size() && text[position] != '{') {
    ++position;
  }
  if (position >= text.size()) {
    return;  // no "{": no slot changes
  }
  ++position;
  while (position < text.size() && text[position] == ' ') {
    ++position;
  }

  // Seven fields, each ended by a space or "}". The end of the text acts as a
  // "}" that stays where it is: the fields after it are empty.
  ReferenceDefinition definition;
  for (int fieldIndex = 0; fieldIndex < kReferenceFieldCount; ++fieldIndex) {
    std::string field;
    while (position < text.size() && text[position] != ' ' && text[position] != '}') {
      field += text[position];
      ++position;
    }
    while (position < text.size() && text[position] == ' ') {
      ++position;
    }
    definition[static_cast<std::size_t>(fieldIndex)] = field;
  }

  if (number < 0 || number >= kReferenceSlotCount) {
    return;  // no slot has this number
  }
  table[static_cast<std::size_t>(number)] = definition;
}

// ---------------------------------------------------------------------------
// Blocks

// The working text: its bytes, and for each byte whether an expansion wrote it.
struct WorkingText {
  std::string bytes;
  std::vector<bool> writtenByExpansion;
};

struct Token {
  std::string text;
  long long octaveLevel = 0;
};

bool isNoteLetter(char byte) { return byte >= 'a' && byte <= 'g'; }

bool isSkipCharacter(char byte) {
  return byte == ' ' || byte == '<' || byte == '>' || byte == '+' || byte == '-' || byte == '\n';
}

bool isTokenEnd(char byte) {
  return byte == ' ' || isNoteLetter(byte) || byte == 'E' || byte == 'o' || byte == 'M' || byte == '@' ||
         byte == 'v' || byte == '[' || byte == ']';
}

// The note test: a letter "a" to "g", alone or followed by one "+" or "-".
bool isNoteName(const std::string& text) {
  if (text.size() == 1) return isNoteLetter(text[0]);
  if (text.size() == 2) return isNoteLetter(text[0]) && (text[1] == '+' || text[1] == '-');
  return false;
}

// The first opening "E", "K", digit 1 to 9 at or after `from` whose "E" is the
// file's own; -1 when there is none.
long long findOpening(const WorkingText& text, std::size_t from) {
  for (std::size_t position = from; position + 2 < text.bytes.size(); ++position) {
    const char third = text.bytes[position + 2];
    if (text.bytes[position] == 'E' && text.bytes[position + 1] == 'K' && third >= '1' && third <= '9' &&
        !text.writtenByExpansion[position]) {
      return static_cast<long long>(position);
    }
  }
  return -1;
}

struct Header {
  std::size_t blockStart = 0;
  std::size_t headerEnd = 0;
  std::string length;
  std::string length2;
  std::string notevol;
  std::string echovol;
  std::string timbre;
  std::string timebre2;
  long long echomode = 1;
  long long length2Value = 0;
};

// Reads the header of the block opening at `blockStart`. False when no space
// ends its number text.
bool readHeader(const WorkingText& text, std::size_t blockStart, const ReferenceDefinitionTable& table,
                Header& header) {
  header.blockStart = blockStart;
  std::string numberText;
  std::size_t position = blockStart + 2;
  while (position < text.bytes.size() && text.bytes[position] != ' ') {
    numberText += text.bytes[position];
    ++position;
  }
  if (position >= text.bytes.size()) {
    return false;
  }
  header.headerEnd = position;
  const long long number = leadingInteger(numberText);
  const ReferenceDefinition emptyDefinition{};
  const ReferenceDefinition& definition =
      (number >= 0 && number < kReferenceSlotCount) ? table[static_cast<std::size_t>(number)] : emptyDefinition;
  header.length = definition[0];
  header.length2 = definition[1];
  header.notevol = definition[2];
  header.echovol = definition[3];
  header.timbre = definition[4];
  header.timebre2 = definition[5];
  header.echomode = definition[6].empty() ? 1 : leadingInteger(definition[6]);
  header.length2Value = leadingInteger(definition[1]);
  return true;
}

// Splits the notes after the header end into tokens and finds the block end,
// the first "E" directly followed by "K". False when the text ends first.
bool tokenize(const WorkingText& text, std::size_t headerEnd, std::vector<Token>& tokens, std::size_t& blockEnd) {
  const std::string& bytes = text.bytes;
  std::size_t position = headerEnd;
  long long level = 8;
  while (true) {
    if (position >= bytes.size()) {
      return false;
    }
    const char byte = bytes[position];
    if (byte == 'E' && position + 1 < bytes.size() && bytes[position + 1] == 'K') {
      blockEnd = position;
      return true;
    }
    if (isSkipCharacter(byte)) {
      if (byte == '<') --level;
      if (byte == '>') ++level;
      ++position;
      continue;
    }
    if (isNoteLetter(byte)) {
      Token note{std::string(1, byte), level};
      if (position + 1 < bytes.size() && (bytes[position + 1] == '+' || bytes[position + 1] == '-')) {
        note.text += bytes[position + 1];
      }
      tokens.push_back(note);
      ++position;  // a sign after the letter is then passed over as a skip character
      continue;
    }
    Token other{std::string(1, byte), level};
    ++position;
    while (position < bytes.size() && !isTokenEnd(bytes[position])) {
      other.text += bytes[position];
      ++position;
    }
    tokens.push_back(other);
  }
}

// Every note becomes its main entry followed by its echo entry (the nearest
// earlier note's text, at the level of the token just before); every other
// token becomes one entry.
std::vector<Token> interleave(const std::vector<Token>& tokens) {
  std::vector<Token> entries;
  std::string carriedNote;
  for (const Token& token : tokens) {
    if (isNoteName(token.text)) {
      carriedNote = token.text;
      break;
    }
  }
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    const Token& token = tokens[index];
    if (!isNoteName(token.text)) {
      entries.push_back(token);
      continue;
    }
    entries.push_back(token);
    const long long echoLevel = index == 0 ? token.octaveLevel : tokens[index - 1].octaveLevel;
    entries.push_back(Token{carriedNote, echoLevel});
    carriedNote = token.text;
  }
  return entries;
}

std::string render(const std::vector<Token>& entries, const Header& header) {
  const int mode = header.echomode == 2 ? 2 : (header.echomode == 3 ? 3 : 1);
  const bool timbresDiffer = header.timbre != header.timebre2;
  const std::string doubledLength = std::to_string(2LL * header.length2Value);
  std::string rendered;
  long long currentLevel = 8;
  std::size_t index = 0;
  while (index < entries.size()) {
    const Token& entry = entries[index];
    if (!isNoteName(entry.text)) {
      rendered += " ";
      rendered += entry.text;
      rendered += " ";
      ++index;
      continue;
    }
    // The main note.
    while (entry.octaveLevel < currentLevel) {
      rendered += "<";
      --currentLevel;
    }
    while (entry.octaveLevel > currentLevel) {
      rendered += ">";
      ++currentLevel;
    }
    rendered += header.notevol;
    if (timbresDiffer) rendered += header.timbre;
    rendered += entry.text;
    rendered += header.length;
    ++index;

    // Its echo.
    const Token& echo = entries[index];
    if (mode == 3) {
      if (timbresDiffer) rendered += header.timebre2;
      rendered += header.echovol;
      rendered += "<";
      rendered += entry.text;
      rendered += header.length2;
      rendered += ">";
    } else {
      long long upCount = 0;
      long long downCount = 0;
      while (echo.octaveLevel < currentLevel) {
        rendered += "<";
        ++downCount;
        --currentLevel;
      }
      while (echo.octaveLevel > currentLevel) {
        ++upCount;
        rendered += ">";
        ++currentLevel;
      }
      const long long savedUpCount = upCount;
      const long long savedDownCount = downCount;
      rendered += header.echovol;
      if (timbresDiffer) rendered += header.timebre2;
      rendered += echo.text;
      if (mode == 1) {
        rendered += header.length2;
      } else {
        rendered += doubledLength;
        while (upCount > 0) {
          --upCount;
          rendered += "<";
        }
        while (downCount > 0) {
          --downCount;
          rendered += ">";
        }
        rendered += entry.text;
        rendered += doubledLength;
        while (upCount < savedUpCount) {
          ++upCount;
          rendered += ">";
        }
        while (downCount < savedDownCount) {
          ++downCount;
          rendered += "<";
        }
      }
    }
    ++index;
  }
  return rendered;
}

// Builds the whole new text: prefix, timbre piece, rendering, suffix. The
// timbre piece and the rendering are marked as written by an expansion; the
// prefix and suffix keep their marks. False when the new text would be too long.
bool splice(WorkingText& text, const Header& header, std::size_t blockEnd, const std::string& rendered) {
  const std::string timbrePiece = header.timbre == header.timebre2 ? header.timbre : std::string();
  const std::size_t suffixStart = blockEnd + 4;
  const std::size_t suffixLength = suffixStart < text.bytes.size() ? text.bytes.size() - suffixStart : 0;
  const long long newLength = static_cast<long long>(header.blockStart) + static_cast<long long>(timbrePiece.size()) +
                              static_cast<long long>(rendered.size()) + static_cast<long long>(suffixLength);
  if (newLength > kLongestText) {
    return false;
  }

  WorkingText newText;
  for (std::size_t position = 0; position < header.blockStart; ++position) {
    newText.bytes += text.bytes[position];
    newText.writtenByExpansion.push_back(text.writtenByExpansion[position]);
  }
  for (const char byte : timbrePiece) {
    newText.bytes += byte;
    newText.writtenByExpansion.push_back(true);
  }
  for (const char byte : rendered) {
    newText.bytes += byte;
    newText.writtenByExpansion.push_back(true);
  }
  for (std::size_t position = suffixStart; position < text.bytes.size(); ++position) {
    newText.bytes += text.bytes[position];
    newText.writtenByExpansion.push_back(text.writtenByExpansion[position]);
  }
  text = std::move(newText);
  return true;
}

}  // namespace

ReferenceDefinitions readDefinitionsReference(std::string fileText) {
  ReferenceDefinitions result;
  result.text = std::move(fileText);
  while (true) {
    const std::size_t found = result.text.find("@EK");  // always from position 0
    if (found == std::string::npos) {
      break;
    }
    result.foundDefinition = true;
    parseOneDefinition(result.text, found, result.table);
  }
  return result;
}

ReferenceResult expandSongReference(std::string fileText) {
  ReferenceResult result;
  if (static_cast<long long>(fileText.size()) > kLongestText) {
    result.succeeded = false;
    return result;
  }
  // A song that begins with a UTF-16 byte-order mark is refused.
  if (fileText.size() >= 2) {
    const unsigned char first = static_cast<unsigned char>(fileText[0]);
    const unsigned char second = static_cast<unsigned char>(fileText[1]);
    if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) {
      result.succeeded = false;
      return result;
    }
  }
  ReferenceDefinitions definitions = readDefinitionsReference(std::move(fileText));
  result.foundDefinition = definitions.foundDefinition;
  if (!definitions.foundDefinition) {
    result.text = std::move(definitions.text);
    return result;
  }

  WorkingText text;
  text.bytes = std::move(definitions.text);
  text.writtenByExpansion.assign(text.bytes.size(), false);
  while (true) {
    const long long opening = findOpening(text, 0);  // every search from position 0
    if (opening < 0) {
      break;
    }
    Header header;
    if (!readHeader(text, static_cast<std::size_t>(opening), definitions.table, header)) {
      break;  // the block cannot be completed: it stays, and the loop ends
    }
    std::vector<Token> tokens;
    std::size_t blockEnd = 0;
    if (!tokenize(text, header.headerEnd, tokens, blockEnd)) {
      break;
    }
    const std::vector<Token> entries = interleave(tokens);
    const std::string rendered = render(entries, header);
    if (!splice(text, header, blockEnd, rendered)) {
      result.succeeded = false;
      return result;
    }
  }
  result.text = std::move(text.bytes);
  return result;
}

}  // namespace quilvane::reference
