/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "config/SettingsFile.h"

#include "config/SettingsNames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

bool operator== (const SettingsRowRecord& a, const SettingsRowRecord& b)
{
    return a.deviceName == b.deviceName && a.merge == b.merge && a.ccToNote == b.ccToNote
        && a.channelIndex == b.channelIndex;
}

std::string formatSettings (const SettingsSnapshot& snapshot)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());

    // The slider never holds -0, but a stream would write it as "-0".
    const auto offset = snapshot.frameOffset == 0.0 ? 0.0 : snapshot.frameOffset;

    out << snapshot.inputRateId << '\n'
        << snapshot.outputRateId << '\n'
        << offset << '\n'
        << (snapshot.enabled ? 1 : 0) << '\n'
        << snapshot.midiOutputName << '\n';

    for (const auto& row : snapshot.rows)
    {
        out << row.deviceName << '\n'
            << (row.merge ? 1 : 0) << '\n'
            << (row.ccToNote ? 1 : 0) << '\n'
            << row.channelIndex << '\n';
    }

    return out.str();
}

namespace
{
bool writeAll (int fileDescriptor, const std::string& contents)
{
    const char* next = contents.data();
    auto remaining = contents.size();

    while (remaining > 0)
    {
        const auto written = ::write (fileDescriptor, next, remaining);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        next += written;
        remaining -= static_cast<size_t> (written);
    }

    return true;
}

// Writing through a link keeps the link, as writing the file in place would.
std::string resolveTarget (const std::string& path)
{
    struct stat info;

    if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
        return path;

    const std::unique_ptr<char, decltype (&std::free)> resolved { ::realpath (path.c_str(), nullptr), &std::free };
    return resolved != nullptr ? std::string (resolved.get()) : path;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash + 1);
}

const std::string temporaryPrefix = ".quillbank-";
const std::string temporarySuffix = ".tmp";

// Named after the process and a counter rather than the target, so a long file name cannot push
// the temporary one past the system's limit, and a leftover tells which process left it.
int createTemporaryFile (const std::string& folder, std::string& temporaryPath)
{
    static std::atomic<unsigned> counter { 0 };

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporaryPath = folder + temporaryPrefix + std::to_string (::getpid()) + "-"
                      + std::to_string (counter.fetch_add (1)) + temporarySuffix;

        const auto fileDescriptor = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fileDescriptor >= 0 || errno != EEXIST)
            return fileDescriptor;
    }

    return -1;
}

std::string errorText (int error)
{
    return std::generic_category().message (error != 0 ? error : EIO);
}

// Why a path that names something other than a regular file is neither read nor written.
std::string notRegularFileText (mode_t mode)
{
    return S_ISDIR (mode) ? errorText (EISDIR) : "Not a regular file";
}

bool failWith (std::string* failure, const std::string& reason)
{
    if (failure != nullptr)
        *failure = reason;

    return false;
}

void syncFolder (const std::string& folder)
{
    const auto fileDescriptor = ::open (folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fileDescriptor >= 0)
    {
        // The rename has already happened; this only makes it durable, so its result does not matter.
        ::fsync (fileDescriptor);
        ::close (fileDescriptor);
    }
}
} // namespace

bool writeSettingsFile (const std::string& path, const std::string& contents, std::string* failure)
{
    return writeSettingsFile (path, contents, writeAll, failure);
}

bool writeSettingsFile (const std::string& path, const std::string& contents, const SettingsWriteStep& writeStep,
                        std::string* failure)
{
    const auto target = resolveTarget (path);
    const auto folder = folderOf (target);

    // The rename would put a regular file in place of a FIFO, a device node or a socket (and so
    // remove a device node when run as root); such a target is left alone. What it is comes first,
    // so that a folder the user may not write is reported as a folder.
    struct stat existing;

    if (::stat (target.c_str(), &existing) == 0 && ! S_ISREG (existing.st_mode))
        return failWith (failure, notRegularFileText (existing.st_mode));

    // A file that could not be opened for writing in place is not replaced either.
    if (::access (target.c_str(), F_OK) == 0 && ::access (target.c_str(), W_OK) != 0)
        return failWith (failure, errorText (errno));

    std::string temporaryPath;
    const auto fileDescriptor = createTemporaryFile (folder, temporaryPath);

    if (fileDescriptor < 0)
        return failWith (failure, errorText (errno));

    // The first step that fails gives the reason; the descriptor is closed in any case.
    int error = 0;
    const auto step = [&error] (auto&& action)
    {
        if (error != 0)
            return;

        errno = 0;

        if (! action())
            error = errno != 0 ? errno : EIO;
    };

    struct stat previous;

    if (::stat (target.c_str(), &previous) == 0 && S_ISREG (previous.st_mode))
        step ([&] { return ::fchmod (fileDescriptor, previous.st_mode & 07777) == 0; });

    step ([&] { return writeStep (fileDescriptor, contents); });
    step ([&] { return ::fsync (fileDescriptor) == 0; });

    errno = 0;

    if (::close (fileDescriptor) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;

    step ([&] { return std::rename (temporaryPath.c_str(), target.c_str()) == 0; });

    if (error != 0)
    {
        ::unlink (temporaryPath.c_str());
        return failWith (failure, errorText (error));
    }

    syncFolder (folder);
    return true;
}

namespace
{
bool isDigits (const std::string& text, size_t start, size_t end)
{
    return start < end
        && std::all_of (text.begin() + (std::ptrdiff_t) start, text.begin() + (std::ptrdiff_t) end,
                        [] (char c) { return c >= '0' && c <= '9'; });
}

// The process whose write left a temporary file of this name, or nothing for any other name.
std::optional<pid_t> writerOfTemporaryFile (const std::string& name)
{
    if (name.size() <= temporaryPrefix.size() + temporarySuffix.size() || name.rfind (temporaryPrefix, 0) != 0
        || name.compare (name.size() - temporarySuffix.size(), temporarySuffix.size(), temporarySuffix) != 0)
        return std::nullopt;

    const auto pidStart = temporaryPrefix.size();
    const auto dash = name.find ('-', pidStart);
    const auto counterEnd = name.size() - temporarySuffix.size();

    if (dash == std::string::npos || dash - pidStart > 9 || ! isDigits (name, pidStart, dash)
        || ! isDigits (name, dash + 1, counterEnd))
        return std::nullopt;

    return static_cast<pid_t> (std::stol (name.substr (pidStart, dash - pidStart)));
}
} // namespace

void removeLeftoverTemporaryFiles (const std::string& folder)
{
    const std::unique_ptr<DIR, decltype (&::closedir)> directory { ::opendir (folder.c_str()), &::closedir };

    if (directory == nullptr)
        return;

    const auto self = ::getpid();

    while (const auto* entry = ::readdir (directory.get()))
    {
        const std::string name (entry->d_name);
        const auto writer = writerOfTemporaryFile (name);

        // A process that still runs may be another instance in the middle of a write, so only the
        // files of processes that have ended go, and those of an earlier process that had this
        // one's number. Nothing but a regular file is removed.
        if (! writer.has_value() || (*writer != self && (::kill (*writer, 0) == 0 || errno != ESRCH)))
            continue;

        const auto path = folder + "/" + name;
        struct stat info;

        if (::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode))
            ::unlink (path.c_str());
    }
}

namespace
{
// Carriage returns at the end of a line are part of its end, as editors on other systems write
// it (twice over after a second conversion); a name that kept one would never again match its
// device.
std::optional<std::string> readLine (std::istream& input)
{
    std::string line;

    if (! std::getline (input, line))
        return std::nullopt;

    while (! line.empty() && line.back() == '\r')
        line.pop_back();

    return line;
}

// The line converted exactly as std::stoi converts it (strtol in base 10, then the range of int),
// without its exceptions: each costs about a microsecond, and a file of empty lines just under
// the size limit would throw twelve million of them on the message thread.
std::optional<int> numberOf (const std::string& line)
{
    const char* start = line.c_str();
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtol (start, &end, 10);

    if (end == start || errno == ERANGE || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        return std::nullopt;

    return static_cast<int> (value);
}

std::optional<int> readNumber (std::istream& input)
{
    const auto line = readLine (input);
    return line.has_value() ? numberOf (*line) : std::nullopt;
}
} // namespace

ParsedSettings parseSettings (std::istream& input)
{
    ParsedSettings parsed;
    parsed.opened = true;
    parsed.inputRateId = readNumber (input);
    parsed.outputRateId = readNumber (input);
    parsed.frameOffset = readNumber (input);
    parsed.enabledValue = readNumber (input);
    parsed.midiOutputName = readLine (input);

    // Blank lines that an editor leaves at the end are no record: a record of blank lines counts
    // only once a line that is not blank follows it.
    SettingsRowRecord record, blankRecord;
    size_t blankRecordsPending = 0;

    while (auto name = readLine (input))
    {
        bool blank = name->empty();
        record.deviceName = std::move (*name);

        const auto readValue = [&input, &blank]
        {
            const auto line = readLine (input);

            if (line.has_value() && ! line->empty())
                blank = false;

            return line.has_value() ? numberOf (*line) : std::nullopt;
        };

        if (const auto merge = readValue())
            record.merge = *merge == 1;

        if (const auto ccToNote = readValue())
            record.ccToNote = *ccToNote == 1;

        if (const auto channel = readValue())
            record.channelIndex = *channel;

        if (blank)
        {
            // Blank lines convert to nothing, so every record of them is the same.
            blankRecord = record;
            ++blankRecordsPending;
            continue;
        }

        parsed.records.insert (parsed.records.end(), blankRecordsPending, blankRecord);
        blankRecordsPending = 0;
        parsed.records.push_back (record);
    }

    return parsed;
}

namespace
{
ssize_t readFromFile (int fileDescriptor, char* buffer, size_t size)
{
    return ::read (fileDescriptor, buffer, size);
}

// A file server holds a lease on a file that one of its clients has open (Samba's kernel oplocks,
// an NFS server's delegation); an open without blocking then fails at once while the holder is
// asked to give the lease up, which it usually does within milliseconds. The kernel waits for it
// up to its lease-break time (45 s by default), far too long for the message thread, so the open
// is tried again for about a second before the file counts as unreadable.
int openForReading (const std::string& path)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (1000);

    for (;;)
    {
        const auto fileDescriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (fileDescriptor >= 0)
            return fileDescriptor;

        const auto error = errno;

        if (error != EINTR && ((error != EWOULDBLOCK && error != EAGAIN) || Clock::now() >= deadline))
        {
            errno = error;
            return -1;
        }

        if (error != EINTR)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

// Reads to the end, within the limit; false with the error in errno when a read fails or the file
// has grown past the limit.
bool readWithinLimit (int fileDescriptor, const SettingsReadStep& readStep, std::string& bytes)
{
    char buffer[1 << 16];

    for (;;)
    {
        const auto got = readStep (fileDescriptor, buffer, sizeof (buffer));

        if (got == 0)
            return true;

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        if ((std::int64_t) bytes.size() + got > maxSettingsFileBytes)
        {
            errno = EFBIG;
            return false;
        }

        bytes.append (buffer, static_cast<size_t> (got));
    }
}
} // namespace

FileContents readRegularFile (const std::string& path)
{
    return readRegularFile (path, readFromFile);
}

FileContents readRegularFile (const std::string& path, const SettingsReadStep& readStep)
{
    FileContents contents;
    struct stat info;

    const auto failedWith = [&contents] (int error)
    {
        contents.opened = false;
        contents.bytes = {};
        contents.failure = errorText (error);
        return contents;
    };

    // Anything but a regular file is passed over; a folder counts as opened, as a stream opens one.
    const auto passedOver = [&contents] (mode_t mode)
    {
        contents.opened = S_ISDIR (mode);
        contents.failure = notRegularFileText (mode);
        return contents;
    };

    // Opening a device can itself do something (a serial line, a watchdog), so what the path names
    // is looked at first.
    if (::stat (path.c_str(), &info) != 0)
        return failedWith (errno);

    if (! S_ISREG (info.st_mode))
        return passedOver (info.st_mode);

    // Without blocking, and looked at again once open, should something else have taken the
    // file's place in between: an open of a FIFO would otherwise wait for a writer.
    const auto fileDescriptor = openForReading (path);

    if (fileDescriptor < 0)
        return failedWith (errno);

    if (::fstat (fileDescriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        const auto error = errno;
        ::close (fileDescriptor);
        return S_ISREG (info.st_mode) ? failedWith (error) : passedOver (info.st_mode);
    }

    // A sparse file can claim more than the memory there is; such a file is no configuration.
    if (info.st_size > maxSettingsFileBytes)
    {
        ::close (fileDescriptor);
        return failedWith (EFBIG);
    }

    contents.opened = true;
    int error = 0;

    try
    {
        contents.bytes.reserve (static_cast<size_t> (info.st_size));

        if (! readWithinLimit (fileDescriptor, readStep, contents.bytes))
            error = errno != 0 ? errno : EIO;
    }
    catch (const std::bad_alloc&)
    {
        error = ENOMEM;
    }

    ::close (fileDescriptor);

    if (error == EFBIG || error == ENOMEM)
        return failedWith (error);

    if (error != 0)
        contents.failure = errorText (error);

    return contents;
}

ParsedSettings readSettingsFile (const std::string& path, std::string* failure)
{
    return readSettingsFile (path, readFromFile, failure);
}

ParsedSettings readSettingsFile (const std::string& path, const SettingsReadStep& readStep, std::string* failure)
{
    auto contents = readRegularFile (path, readStep);

    if (failure != nullptr)
        *failure = contents.failure;

    if (! contents.opened)
        return {};

    try
    {
        contents.bytes = textOfConfigurationFile (std::move (contents.bytes));
    }
    catch (const std::bad_alloc&)
    {
        if (failure != nullptr)
            *failure = errorText (ENOMEM);

        return {};
    }

    // After an error part-way, the last line may have been cut short, and a cut number still
    // converts ("-12" read as "-1"): only the lines that ended before the error count.
    if (! contents.failure.empty())
    {
        const auto lastLineFeed = contents.bytes.rfind ('\n');
        contents.bytes.resize (lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
    }

    // Read where they lie, without the copy that a string stream would make of a large file.
    struct BytesInPlace : public std::streambuf
    {
        explicit BytesInPlace (std::string& bytes) { setg (bytes.data(), bytes.data(), bytes.data() + bytes.size()); }
    } buffer (contents.bytes);

    try
    {
        std::istream input (&buffer);
        return parseSettings (input);
    }
    catch (const std::bad_alloc&)
    {
        if (failure != nullptr)
            *failure = errorText (ENOMEM);

        return {};
    }
}
