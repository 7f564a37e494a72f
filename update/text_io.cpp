#include "update/text_io.h"

#include <algorithm>
#include <cstring>

namespace treeshift {

std::size_t decode_block(std::string_view in, char* out, bool& held_cr) {
    const char* p = in.data();
    const char* const end = p + in.size();
    std::size_t n = 0;
    if (held_cr) {
        held_cr = false;
        if (p == end || *p != '\n') out[n++] = '\r';  // it was a lone CR
    }
    while (p < end) {
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
        if (cr == nullptr) {
            std::memcpy(out + n, p, end - p);
            n += end - p;
            break;
        }
        std::memcpy(out + n, p, cr - p);
        n += cr - p;
        if (cr + 1 == end) {  // the next block decides
            held_cr = true;
            break;
        }
        if (cr[1] != '\n') out[n++] = '\r';
        p = cr + 1;
    }
    return n;
}

TextReader::TextReader(ByteSource& source)
    : source_(source), raw_(IO_BLOCK), text_(IO_BLOCK + 1) {}

bool TextReader::refill() {
    pos_ = end_ = 0;
    while (!at_end_) {
        std::size_t got = 0;
        error_ = source_.read(raw_.data(), raw_.size(), got);
        if (error_ != IoErr::none) {
            at_end_ = true;
            return false;
        }
        if (got == 0) {
            at_end_ = true;
            if (held_cr_) {  // a CR as the file's last byte stays
                held_cr_ = false;
                text_[0] = '\r';
                end_ = 1;
                return true;
            }
            return false;
        }
        end_ = decode_block({raw_.data(), got}, text_.data(), held_cr_);
        if (end_ > 0) return true;  // else the block was one held CR
    }
    return false;
}

bool TextReader::next_piece(std::string_view& piece) {
    std::size_t len = 0;  // bytes gathered in line_ when a piece spans blocks
    for (;;) {
        if (pos_ == end_ && !refill()) {
            if (error_ != IoErr::none || len == 0) return false;
            piece = {line_, len};
            return true;
        }
        const std::size_t room = LINE_TEXT_MAX - len;
        const std::size_t avail = std::min(end_ - pos_, room);
        const char* start = text_.data() + pos_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - start) + 1 : avail;
        pos_ += take;
        if (len == 0 && (lf || take == room)) {  // whole piece in this block
            piece = {start, take};
            return true;
        }
        std::memcpy(line_ + len, start, take);
        len += take;
        if (lf || len == LINE_TEXT_MAX) {
            piece = {line_, len};
            return true;
        }
    }
}

TextWriter::TextWriter(ByteSink& sink) : sink_(sink), buffer_(IO_BLOCK) {}

void TextWriter::put_raw(const char* data, std::size_t size) {
    while (size > 0 && error_ == IoErr::none) {
        if (used_ == buffer_.size()) flush();
        const std::size_t n = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, data, n);
        used_ += n;
        data += n;
        size -= n;
    }
}

void TextWriter::put(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && error_ == IoErr::none) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (lf == nullptr) {
            put_raw(p, end - p);
            return;
        }
        put_raw(p, lf - p);
        put_raw("\r\n", 2);
        p = lf + 1;
    }
}

void TextWriter::put_piece(std::string_view piece) {
    const bool lf = !piece.empty() && piece.back() == '\n';
    const std::size_t text = piece.size() - lf;
    if (buffer_.size() - used_ < text + 2) {  // the rare piece at a block's end
        put(piece);
        return;
    }
    std::memcpy(buffer_.data() + used_, piece.data(), text);
    used_ += text;
    if (lf) {
        buffer_[used_++] = '\r';
        buffer_[used_++] = '\n';
    }
}

IoErr TextWriter::flush() {
    if (error_ == IoErr::none && used_ > 0) error_ = sink_.write(buffer_.data(), used_);
    used_ = 0;
    return error_;
}

CopyStatus copy_as_text(ByteSource& source, ByteSink& sink) {
    CopyStatus status;
    std::vector<char> in(IO_BLOCK);
    std::vector<char> out(2 * IO_BLOCK);  // every byte an LF at worst
    bool after_cr = false;                // the previous block ended in CR
    for (;;) {
        std::size_t got = 0;
        status.read = source.read(in.data(), in.size(), got);
        if (status.read != IoErr::none || got == 0) return status;
        const char* p = in.data();
        const char* const end = p + got;
        std::size_t n = 0;
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const std::size_t len = (lf ? lf : end) - p;
            std::memcpy(out.data() + n, p, len);
            n += len;
            if (lf == nullptr) {
                after_cr = len > 0 ? p[len - 1] == '\r' : after_cr;
                break;
            }
            const bool had_cr = len > 0 ? p[len - 1] == '\r' : after_cr;
            if (!had_cr) out[n++] = '\r';
            out[n++] = '\n';
            after_cr = false;
            p = lf + 1;
        }
        status.write = sink.write(out.data(), n);
        if (status.write != IoErr::none) return status;
    }
}

}  // namespace treeshift
