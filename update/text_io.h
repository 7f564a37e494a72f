// Text-mode reading and writing, done by this tool itself on binary I/O so
// that the bytes written depend on the platform's convention alone, never on
// a C runtime:
//  - reading: a CR directly before an LF is dropped; every other byte,
//    a lone CR, Ctrl-Z and NUL included, is read as it is;
//  - writing: each LF is written as CR LF where the line ends say so (see
//    LineEnds); every other byte as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/limits.h"
#include "update/file_system.h"

namespace treeshift {

// How LFs are written back.
enum class LineEnds {
    // The Windows text mode: every LF of the rebuilt file is written as
    // CR LF, so LF and CR LF line ends both come out as CR LF. (A backup is
    // a byte-exact copy under either: it is the original.)
    crlf,
    // POSIX, where text mode translates nothing: a rebuilt line ends as the
    // line it replaces ended (CR LF or LF). An LF a writer adds to a piece
    // that had none is a plain LF.
    as_read,
};

// Bytes are moved in blocks this large: big enough that the calls per
// block cost nothing beside the copying (a large file's step ran faster
// than with 64 KiB blocks), small enough that the three a step holds at
// once stay a few MiB whatever the file's size.
inline constexpr std::size_t IO_BLOCK = 1024 * 1024;

// A block buffer left uncleared: only the part a file fills is ever touched,
// which matters for the many small files of a typical run. The blocks a run
// needs are set aside once and taken in turn (see text_io.cpp).
class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t size);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    char& operator[](std::size_t i) { return data_[i]; }

    struct Kept;  // a block set aside, in text_io.cpp

private:
    char* data_ = nullptr;
    std::size_t size_;
    Kept* kept_ = nullptr;  // else the block is the buffer's own
};

// Where raw bytes come from and go to: a file, or a string in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `capacity` bytes; `got` is 0 only at the end.
    virtual IoErr read(char* buffer, std::size_t capacity, std::size_t& got) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual IoErr write(const char* data, std::size_t size) = 0;
};

// An open file as a source or a sink, from its start on: each keeps its own
// place, so the handle's own position does not matter.
//
// A source may be bounded: it hands out the bytes of [start, limit) and no
// more. With `Bound::checked` a file that ends before `limit`, or holds a
// byte past it, is `changed`: another process grew or shrank it while it
// was read, and a copy that followed it could take the disk.
class FileSource final : public ByteSource {
public:
    enum class Bound { checked, unchecked };
    static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

    FileSource(FileSystem& fs, FileSystem::Handle handle, std::uint64_t limit = kNoLimit,
               Bound bound = Bound::checked, std::uint64_t start = 0)
        : fs_(fs), handle_(handle), offset_(start), limit_(limit), bound_(bound) {}
    IoErr read(char* buffer, std::size_t capacity, std::size_t& got) override {
        got = 0;
        if (limit_ != kNoLimit && offset_ >= limit_) return past_limit();
        if (limit_ != kNoLimit) capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, limit_ - offset_));
        const IoErr err = fs_.read_at(handle_, offset_, buffer, capacity, got);
        if (err != IoErr::none) return err;
        if (got == 0 && limit_ != kNoLimit && bound_ == Bound::checked) return IoErr::changed;
        offset_ += got;
        return IoErr::none;
    }
    // Where the next read starts.
    std::uint64_t offset() const { return offset_; }

private:
    // At the limit: the end, where nothing follows it.
    IoErr past_limit() {
        if (bound_ == Bound::unchecked) return IoErr::none;
        char probe;
        std::size_t more = 0;
        const IoErr err = fs_.read_at(handle_, offset_, &probe, 1, more);
        if (err != IoErr::none) return err;
        return more == 0 ? IoErr::none : IoErr::changed;
    }

    FileSystem& fs_;
    FileSystem::Handle handle_;
    std::uint64_t offset_ = 0;
    std::uint64_t limit_;
    Bound bound_;
};

class FileSink final : public ByteSink {
public:
    FileSink(FileSystem& fs, FileSystem::Handle handle, std::uint64_t start = 0)
        : fs_(fs), handle_(handle), offset_(start) {}
    IoErr write(const char* data, std::size_t size) override {
        const IoErr err = fs_.write_at(handle_, offset_, data, size);
        if (err == IoErr::none) offset_ += size;
        return err;
    }
    std::uint64_t written() const { return offset_; }

private:
    FileSystem& fs_;
    FileSystem::Handle handle_;
    std::uint64_t offset_;
};

// Reads a source in text mode and cuts it into the pieces the line pass
// works on: each ends after an LF, at the end of the input, or after
// LINE_TEXT_MAX bytes, whichever comes first (bytes counted after reading).
class TextReader {
public:
    explicit TextReader(ByteSource& source);

    // The next piece, valid until the next call; false at the end of the
    // input or on a read error (see error()).
    bool next_piece(std::string_view& piece);

    IoErr error() const { return error_; }

    // Whether the last piece ended in an LF that stood as CR LF in the file.
    bool ended_in_crlf() const { return crlf_; }

    // For searches that look ahead: when the last piece lies whole in the
    // current block, the block from the piece's start on, as the file holds
    // it (CR LF not yet read as LF; the same for any text without CR and
    // LF); else nothing. `block()` counts the blocks read, so that a
    // position found in one is not taken for one in the next.
    std::string_view rest_of_block() const { return rest_; }
    std::size_t block() const { return block_; }

    // The bytes of the current block not read yet, as the file holds them.
    std::string_view raw_ahead() const { return {raw_.data() + pos_, end_ - pos_}; }

    // When the reader stands at a line's start: takes the bytes ahead up to
    // and including the last LF before `limit` (a place in raw_ahead(), or
    // its end), as the file holds them, so that whole lines no rule can
    // claim go on at once. Empty when no LF stands before `limit`.
    std::string_view take_lines_before(const char* limit);

private:
    bool refill();

    ByteSource& source_;
    ByteBuffer raw_;  // the file's bytes, read in text mode in place
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
    bool crlf_ = false;
    IoErr error_ = IoErr::none;
    std::string_view rest_;
    std::size_t block_ = 0;
    char line_[LINE_LIMIT];
};

// Writes text in text mode to a sink, in blocks. After the first failure it
// writes nothing more and keeps that failure.
class TextWriter {
public:
    explicit TextWriter(ByteSink& sink);

    // Writes `text`, each LF as CR LF when `crlf`, else as it is.
    void put(std::string_view text, bool crlf);
    // The same for a piece of the pass, which holds an LF only as its last
    // byte: no search for more.
    void put_piece(std::string_view piece, bool crlf);
    // Whole lines as the file held them, through text-mode reading and
    // writing: with `crlf`, each LF not after a CR gets one; else as they are.
    void put_file_lines(std::string_view lines, bool crlf);
    IoErr flush();  // writes out what is buffered; the first error so far
    IoErr error() const { return error_; }

private:
    void put_raw(const char* data, std::size_t size);
    void put_with_crlf(std::string_view text, bool file_bytes);

    ByteSink& sink_;
    ByteBuffer buffer_;
    std::size_t used_ = 0;
    IoErr error_ = IoErr::none;
};

// What a file step's copy or pass ran into, on each side.
struct CopyStatus {
    IoErr read = IoErr::none;
    IoErr write = IoErr::none;
};

// Text-mode reading followed by text-mode writing, in one go: every LF that
// does not already follow a CR gets one; nothing else changes. The sink's
// bytes are complete only if neither side failed.
CopyStatus copy_as_text(ByteSource& source, ByteSink& sink);

// Every byte as it is.
CopyStatus copy_bytes(ByteSource& source, ByteSink& sink);

// The backup copy under the given line ends: text mode, or the bytes as
// they are.
CopyStatus copy_file(ByteSource& source, ByteSink& sink, LineEnds line_ends);

}  // namespace treeshift
