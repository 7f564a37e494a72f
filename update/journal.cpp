#include "update/journal.h"

#include <algorithm>

namespace treeshift {

StepNames::StepNames(const char* file_name)
    : file(file_name),
      backup(file + ".bakup"),
      backup_new(backup + ".new"),
      backup_tmp(backup + ".tmp") {}

void keep_times(FileSystem& fs, FileSystem::Handle to, const FileTimes& times) {
    if (times.known) static_cast<void>(fs.set_times(to, times));
}

namespace {

using Outcome = StepResult::Outcome;
using Handle = FileSystem::Handle;

// The rebuilt bytes, written over the file in place from the first one that
// differs: the bytes before it are known to be the file's own already.
class InPlaceSink final : public ByteSink {
public:
    InPlaceSink(FileSystem& fs, Handle file, std::uint64_t unchanged)
        : fs_(fs), file_(file), unchanged_(unchanged) {}

    IoErr write(const char* data, std::size_t size) override {
        if (offset_ < unchanged_) {
            const std::size_t skip =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, unchanged_ - offset_));
            offset_ += skip;
            data += skip;
            size -= skip;
        }
        if (size == 0) return IoErr::none;
        const IoErr err = fs_.write_at(file_, offset_, data, size);
        if (err == IoErr::none) offset_ += size;
        return err;
    }

    std::uint64_t length() const { return offset_; }

private:
    FileSystem& fs_;
    Handle file_;
    std::uint64_t unchanged_;
    std::uint64_t offset_ = 0;
};

// Makes the first `size` bytes of the file behind `from` the whole content
// of the one behind `to`, in place, with `from`'s `times`, and syncs it: no
// translation. Each side's first failure. With `Bound::unchecked` a `from`
// that grew past `size` is cut there, as when a rebuild that found it grown
// puts the file back.
CopyStatus copy_back(FileSystem& fs, Handle from, std::uint64_t size, Handle to, const FileTimes& times,
                    FileSource::Bound bound = FileSource::Bound::checked) {
    FileSource source(fs, from, size, bound);
    FileSink sink(fs, to);
    CopyStatus copy = copy_bytes(source, sink);
    if (copy.read == IoErr::none && copy.write == IoErr::none) copy.write = fs.truncate(to, sink.written());
    if (copy.read == IoErr::none && copy.write == IoErr::none) {
        keep_times(fs, to, times);
        copy.write = fs.sync(to);
    }
    return copy;
}

// The first `size` bytes of the file behind `file` into the new file
// behind `backup`, exactly, data stretch by data stretch: a hole stays a
// hole. Stretches that touch are taken as one, so that every one ends at a
// hole. A file that grew or shrank is `changed`. `copied`: the backup's
// size.
CopyStatus copy_data(FileSystem& fs, Handle file, std::uint64_t size, Handle backup, std::uint64_t& copied) {
    CopyStatus copy;
    std::uint64_t at = 0;
    std::uint64_t added = 0;  // bytes the line-end translation added so far
    bool holes = false;
    const auto next = [&](std::uint64_t from, std::uint64_t& begin, std::uint64_t& end) {
        const IoErr err = fs.next_data(file, from, begin, end);
        begin = std::min(begin, size);
        end = std::min(end, size);
        if (end <= begin) end = size;  // no end told: the rest is data
        return err;
    };
    while (at < size) {
        std::uint64_t begin = 0, end = 0;
        if (IoErr err = next(at, begin, end); err != IoErr::none) {
            copy.read = err;
            return copy;
        }
        if (begin > at && !holes) {
            holes = true;
            if (IoErr err = fs.make_sparse(backup); err != IoErr::none) {
                copy.write = err;
                return copy;
            }
        }
        if (begin >= size) break;
        for (std::uint64_t more_begin = end, more_end = end; end < size; end = more_end) {
            if (IoErr err = next(end, more_begin, more_end); err != IoErr::none) {
                copy.read = err;
                return copy;
            }
            if (more_begin != end) break;
        }
        // What lies past the stretch is checked once, at the end.
        FileSource source(fs, file, end, FileSource::Bound::unchecked, begin);
        FileSink sink(fs, backup, begin + added);
        copy = copy_bytes(source, sink);
        if (copy.read == IoErr::none && copy.write == IoErr::none && source.offset() != end) {
            copy.read = IoErr::changed;  // it ended before its size
        }
        if (copy.read != IoErr::none || copy.write != IoErr::none) return copy;
        added = sink.written() - end;
        at = end;
    }
    // A hole at the end, and the check that nothing was added past it.
    std::size_t more = 0;
    char probe;
    if (IoErr err = fs.read_at(file, size, &probe, 1, more); err != IoErr::none || more != 0) {
        copy.read = err != IoErr::none ? err : IoErr::changed;
        return copy;
    }
    copied = size + added;
    if (holes) copy.write = fs.truncate(backup, copied);
    return copy;
}

// The file's first `size` bytes in the new file behind `backup`, exactly,
// with the file's `times`, made durable: a clone where the file system
// shares blocks, else a copy. On every platform the backup is the
// original, so that putting it back gives the file as it was; only the
// rebuild gets the platform's line ends. `copied`: the backup's size.
CopyStatus write_backup(FileSystem& fs, Handle file, std::uint64_t size, Handle backup, const FileTimes& times,
                        std::uint64_t& copied) {
    CopyStatus copy;
    copied = size;
    const IoErr cloned = fs.clone(file, backup);
    if (cloned == IoErr::none) {
        // The clone takes the file as it stands: one that grew or shrank
        // since it was locked shows in the clone's size.
        FileFacts made;
        copy.read = fs.facts(backup, made);
        if (copy.read == IoErr::none && made.size != size) copy.read = IoErr::changed;
        if (copy.read == IoErr::none) {
            keep_times(fs, backup, times);
            copy.write = fs.sync(backup);
        }
        return copy;
    }
    // A clone the file system cannot do leaves the new file empty; one that
    // failed on the way may have left bytes behind: the copy starts afresh.
    if (cloned != IoErr::unsupported) copy.write = fs.truncate(backup, 0);
    if (copy.write != IoErr::none) return copy;
    copy = copy_data(fs, file, size, backup, copied);
    if (copy.read == IoErr::none && copy.write == IoErr::none) {
        keep_times(fs, backup, times);
        copy.write = fs.sync(backup);
    }
    return copy;
}

}  // namespace

Journal::Journal(FileSystem& fs, const StepNames& names, WriteWait* wait) : fs_(fs), names_(names), wait_(wait) {
    if (wait_) wait_->writes_begin();
}

Journal::~Journal() {
    if (backup_ != -1) fs_.close(backup_);  // given up on, or its close told by commit
    if (wait_) wait_->writes_end();
}

StepResult Journal::begin(Handle file, std::uint64_t size, const FileTimes& times, const Identity& acting) {
    FileSystem& fs = fs_;
    const StepNames& names = names_;
    Handle backup = -1;
    // 1. The backup, under a name of its own until it is whole and durable.
    if (IoErr err = fs.create_file(names.backup_tmp.c_str(), file, acting, backup); err != IoErr::none) {
        // A name that is taken is the .tmp's own, not the backup's.
        return StepResult::fail(Outcome::untouched, err, Access::writing,
                                err == IoErr::name_taken ? names.backup_tmp : names.backup);
    }
    const auto failed = [&](IoErr err, Access access) {
        fs.close(backup);  // given up on: its close cannot matter
        fs.remove(names.backup_tmp.c_str());  // else the next run removes it
        if (err == IoErr::changed) return StepResult::fail(Outcome::changed, err, Access::reading, names.file);
        return StepResult::fail(Outcome::untouched, err, access,
                                access == Access::reading ? names.file : names.backup);
    };
    std::uint64_t copied = 0;
    const CopyStatus copy = write_backup(fs, file, size, backup, times, copied);
    if (copy.read != IoErr::none) return failed(copy.read, Access::reading);
    if (copy.write != IoErr::none) return failed(copy.write, Access::writing);
    if (IoErr err = fs.hand_over(backup, file, acting); err != IoErr::none) return failed(err, Access::writing);

    // 2. From this rename on, a run that finds the .new puts the file back.
    if (IoErr err = fs.rename(names.backup_tmp.c_str(), names.backup_new.c_str()); err != IoErr::none) {
        return failed(err, Access::writing);
    }
    if (IoErr err = fs.sync_directory(); err != IoErr::none) {
        fs.close(backup);
        fs.remove(names.backup_new.c_str());  // the file is as it was: no journal needed
        return StepResult::fail(Outcome::untouched, err, Access::writing, names.backup);
    }
    backup_ = backup;
    copied_ = copied;
    return {};
}

StepResult Journal::rebuild(Handle file, std::uint64_t unchanged, const FileTimes& times, const Pass& pass) {
    // 3. The rebuild, read from the backup's own descriptor: no backup name
    // is opened again.
    FileSource from_backup(fs_, backup_, copied_);
    InPlaceSink sink(fs_, file, unchanged);
    CopyStatus rebuilt = pass(from_backup, sink);
    if (rebuilt.read == IoErr::none && rebuilt.write == IoErr::none) rebuilt.write = fs_.truncate(file, sink.length());
    if (rebuilt.read == IoErr::none && rebuilt.write == IoErr::none) rebuilt.write = fs_.sync(file);
    if (rebuilt.read == IoErr::none && rebuilt.write == IoErr::none) return {};
    const bool reading = rebuilt.read != IoErr::none;
    // The backup's bytes as they were copied, whatever was added since.
    const CopyStatus back = copy_back(fs_, backup_, copied_, file, times, FileSource::Bound::unchecked);
    const bool put = back.read == IoErr::none && back.write == IoErr::none;
    const bool changed = reading && rebuilt.read == IoErr::changed;
    StepResult result = StepResult::fail(put ? (changed ? Outcome::changed : Outcome::restored) : Outcome::damaged,
                                         reading ? rebuilt.read : rebuilt.write,
                                         reading ? Access::reading : Access::writing,
                                         reading ? names_.backup : names_.file);
    if (put && changed) result.failure.file = names_.file;
    return result;
}

StepResult Journal::commit(OpenFile& file, const FileTimes& times, StepResult rebuilt) {
    // The rebuild's reads gave the backup the time of the run as its access
    // time: it gets the original's again.
    keep_times(fs_, backup_, times);
    // 4. The backup takes its name; the file is whole either way.
    const IoErr closed = fs_.close(backup_);  // synced already: told below, not fatal
    backup_ = -1;
    if (IoErr err = fs_.rename(names_.backup_new.c_str(), names_.backup.c_str()); err != IoErr::none) {
        if (rebuilt.outcome != Outcome::done) return rebuilt;
        return StepResult::fail(Outcome::backup_pending, err, Access::writing, names_.backup);
    }
    IoErr err = closed;
    if (err == IoErr::none) err = fs_.sync_directory();
    const std::string& unconfirmed = err == IoErr::none ? names_.file : names_.backup;
    if (err == IoErr::none) err = file.close();
    if (err != IoErr::none && rebuilt.outcome == Outcome::done) {
        return StepResult::fail(Outcome::unconfirmed, err, Access::writing, unconfirmed);
    }
    return rebuilt;
}

Failure Journal::put_back(OpenFile& from, const FileFacts& from_facts, const std::string& from_name, OpenFile& to) {
    const CopyStatus back = copy_back(fs_, from.get(), from_facts.size, to.get(), from_facts.times);
    if (back.read != IoErr::none) return {back.read, Access::reading, from_name};
    if (back.write != IoErr::none) return {back.write, Access::writing, names_.file};
    if (IoErr e = to.close(); e != IoErr::none) return {e, Access::writing, names_.file};
    from.close();
    if (IoErr e = fs_.remove(names_.backup_new.c_str()); e != IoErr::none) {
        return {e, Access::writing, names_.backup_new};
    }
    if (IoErr e = fs_.sync_directory(); e != IoErr::none) return {e, Access::writing, names_.file};
    return {};
}

}  // namespace treeshift
