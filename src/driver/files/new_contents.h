#ifndef QUILVANE_DRIVER_FILES_NEW_CONTENTS_H
#define QUILVANE_DRIVER_FILES_NEW_CONTENTS_H

#include <string_view>

namespace quilvane {

// Where the contents of a new file go as they are made: each piece after the
// one before, from the file's start.
class ContentsWriter {
 public:
  virtual ~ContentsWriter() = default;
  // Writes `piece` now, after every piece given before. False when it could
  // not be written (or an earlier piece could not); nothing more is then
  // written.
  virtual bool write(std::string_view piece) = 0;
};

// What a new file is to hold: a text, then a trailer. The contents may still
// be in the making when the write begins: `writeAsMade` then writes each
// piece as it is made, so that the disk works while the rest is made, and
// `make` makes them whole first, for a write that needs their size before it
// begins. Contents that cannot be made keep why; nothing of them may be
// kept then.
class NewContents {
 public:
  virtual ~NewContents() = default;

  // Makes the whole contents, if they are not made yet. False when they
  // cannot be.
  virtual bool make() = 0;
  // The contents, once made.
  virtual std::string_view text() const = 0;
  virtual std::string_view trailer() const = 0;

  // Makes the contents, if they are not made yet, and gives all of them to
  // `writer`, a piece at a time and in order. False when they cannot be
  // made, or the writer failed.
  virtual bool writeAsMade(ContentsWriter& writer) {
    return make() && writer.write(text()) && writer.write(trailer());
  }
};

// Contents that are all there from the start.
class FixedContents final : public NewContents {
 public:
  FixedContents(std::string_view text, std::string_view trailer) : text_(text), trailer_(trailer) {}
  bool make() override { return true; }
  std::string_view text() const override { return text_; }
  std::string_view trailer() const override { return trailer_; }

 private:
  std::string_view text_;
  std::string_view trailer_;
};

}  // namespace quilvane

#endif
