/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "config/SettingsFile.h"
#include "support/FifoRelease.h"
#include "support/LeaseHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <locale>
#include <optional>
#include <sstream>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Google Test looks for a PrintTo overload to show a value in a failure message. This one prints a
// row as {"name", merge, ccToNote, channelIndex}, so that a failing comparison of record lists
// shows each field instead of raw bytes.
void PrintTo (const SettingsRowRecord& r, std::ostream* os)
{
    *os << "{\"" << r.deviceName << "\", " << r.merge << ", " << r.ccToNote << ", " << r.channelIndex << "}";
}

namespace
{
namespace fs = std::filesystem;

// Puts a line feed after every value, the last one included. For example, {"1", "2"} gives
// "1\n2\n", and an empty list gives "".
std::string lines (std::initializer_list<std::string> values)
{
    std::string text;

    for (const auto& v : values)
        text += v + '\n';

    return text;
}

// Braces fill the snapshot's fields in declaration order: the two rate ids, the frame offset, the
// enabled switch, the MIDI output name, then rows of {device name, merge, ccToNote, channel}.
// RoundTrip reads them back in that same order.
SettingsSnapshot workedExample()
{
    return { 4, 2, -2.0, true, "Studio Out", { { "Keys In", true, false, 0 }, { "Pad Box", false, true, 10 } } };
}

// Five head lines come first: the two rates, the offset, the enabled switch as 1 or 0, and the
// output name. Then each row takes four lines: name, merge, ccToNote, channel. The offset -2.0 is
// written as "-2" and true as "1".
const std::string workedExampleText =
    lines ({ "4", "2", "-2", "1", "Studio Out", "Keys In", "1", "0", "0", "Pad Box", "0", "1", "10" });

// Wraps the text in a stream so the parser can be tested without touching the file system.
ParsedSettings parseText (const std::string& text)
{
    std::istringstream input (text);
    return parseSettings (input);
}

// Compares field by field, so a failure names the field that differs. An absent optional field
// must match an absent one, and the record lists are printed through PrintTo.
void expectParsed (const ParsedSettings& actual, const ParsedSettings& expected)
{
    EXPECT_EQ (actual.opened, expected.opened);
    EXPECT_EQ (actual.inputRateId, expected.inputRateId);
    EXPECT_EQ (actual.outputRateId, expected.outputRateId);
    EXPECT_EQ (actual.frameOffset, expected.frameOffset);
    EXPECT_EQ (actual.enabledValue, expected.enabledValue);
    EXPECT_EQ (actual.midiOutputName, expected.midiOutputName);
    EXPECT_EQ (actual.records, expected.records);
}

// Reads in binary mode so that no line-end translation hides a byte. A file that cannot be opened
// gives an empty string, because the iterator starts at end.
std::string readBytes (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

/** Whether every user may pass through each folder on the way to this one. */
bool everyoneCanReach (const fs::path& where)
{
    // Walks from the given folder up through each parent and checks the "others may search" bit on
    // each one. The walk stops with true at the root, and gives false as soon as one folder lacks
    // the bit or cannot be examined.
    for (auto path = where;; path = path.parent_path())
    {
        struct stat info;

        if (::stat (path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return false;

        if (path == path.root_path() || path.empty())
            return true;
    }
}

/** Runs an action in a child process as an ordinary user would, so that file permissions hold
    for it even when the tests run as root (the child then becomes the user "nobody"), and gives
    what it returned.
*/
std::string asOrdinaryUser (const std::function<std::string()>& action)
{
    // The child has its own memory, so its result comes back through a pipe. Index 0 is the read
    // end and index 1 the write end.
    int channel[2];

    if (::pipe (channel) != 0)
        return "no pipe";

    const auto child = ::fork();

    if (child == 0)
    {
        ::close (channel[0]);
        constexpr uid_t nobody = 65534;

        // The order is required: supplementary groups, then the group, then the user. Once the
        // user id is dropped, the process may no longer change its groups. Exit codes 2 and 3 tell
        // a failed drop from a short write, and the parent reports either through its EXPECT. A
        // child that is not root keeps its own identity.
        if (::geteuid() == 0 && (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0))
            ::_exit (2);

        const auto result = action();
        const auto written = ::write (channel[1], result.data(), result.size());
        ::_exit (written == static_cast<ssize_t> (result.size()) ? 0 : 3);
    }

    ::close (channel[1]);
    std::string result;
    char buffer[256];
    ssize_t got;

    // This loop only reaches end of file because the parent has already closed its own copy of the
    // write end. If fork failed, child is -1, so nothing is read and the check below reports the
    // failure.
    while (child > 0 && (got = ::read (channel[0], buffer, sizeof (buffer))) > 0)
        result.append (buffer, static_cast<size_t> (got));

    ::close (channel[0]);
    int status = 0;
    // Counts as success only if the child ended normally with status 0. A crash or a nonzero exit
    // code is reported as a test failure, and whatever was read is still returned.
    const bool ended = child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status);
    EXPECT_TRUE (ended && WEXITSTATUS (status) == 0) << "the child process failed";
    return result;
}

// A global locale that groups thousands, as a host application might install.
struct GroupingPunctuation : std::numpunct<char>
{
    // With groups of three and a comma, a locale-aware stream would write 1234 as "1,234". The
    // formatter must not do that.
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

// The formatter's output must match the hand-written text exactly, including the line feed after
// the last line.
TEST (SettingsFormat, WorkedExampleByteForByte)
{
    EXPECT_EQ (formatSettings (workedExample()), workedExampleText);
}

TEST (SettingsFormat, OddValues)
{
    struct Case
    {
        const char* what;
        SettingsSnapshot snapshot;
        std::string expected;
    };

    // Each case pins one edge. A file with no rows ends after its five head lines. An empty output
    // name still takes a line. The offsets -30 and 30 are written whole, and -0.0 becomes "0", not
    // "-0". Channels such as -1 and 16 are written as they are, and non-ASCII names keep their
    // bytes unchanged.
    const Case cases[] = {
        { "no rows", { 1, 1, 0.0, false, "No Output", {} }, lines ({ "1", "1", "0", "0", "No Output" }) },
        { "no output selected",
          { 0, 0, 0.0, false, "", { { "A", false, false, -1 } } },
          lines ({ "0", "0", "0", "0", "", "A", "0", "0", "-1" }) },
        { "offset at the low end", { 3, 1, -30.0, true, "", {} }, lines ({ "3", "1", "-30", "1", "" }) },
        { "offset at the high end", { 3, 1, 30.0, true, "", {} }, lines ({ "3", "1", "30", "1", "" }) },
        { "negative zero offset", { 3, 1, -0.0, true, "", {} }, lines ({ "3", "1", "0", "1", "" }) },
        { "names outside ASCII",
          { 1, 2, 12.0, false, "Sortie \xC3\xA9", { { "\xE9\x8D\xB5\xE7\x9B\xA4", true, true, 16 } } },
          lines ({ "1", "2", "12", "0", "Sortie \xC3\xA9", "\xE9\x8D\xB5\xE7\x9B\xA4", "1", "1", "16" }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (formatSettings (c.snapshot), c.expected);
    }
}

TEST (SettingsFormat, IgnoresTheGlobalLocale)
{
    // Installs the grouping locale globally and keeps the old one. The locale takes ownership of
    // the new facet. The old locale is restored before any check, so a failed check cannot leave
    // the grouping locale set for later tests.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new GroupingPunctuation));
    const auto text = formatSettings ({ 1234, 2, 1.0, true, "", { { "A", false, false, 1000 } } });
    std::locale::global (previous);

    EXPECT_EQ (text, lines ({ "1234", "2", "1", "1", "", "A", "0", "0", "1000" }));
}

TEST (SettingsRead, DamagedAndOddFiles)
{
    struct Case
    {
        const char* what;
        std::string text;
        ParsedSettings expected;
    };

    // The five head lines that the record cases share. The output name is "Out".
    const auto head = lines ({ "1", "2", "0", "1", "Out" });

    // Expected values follow the order opened, input rate, output rate, offset, enabled, output
    // name, records, and {} means the field is absent. Even an empty file counts as opened.
    // Numbers are read the way std::stoi reads them: " 4" gives 4, "2x" gives 2, "3.7" gives 3 and
    // "+0" gives 0. A number out of int range leaves its field absent.
    const Case cases[] = {
        { "empty file", "", { true, {}, {}, {}, {}, {}, {} } },
        { "short file", "3\n2\n", { true, 3, 2, {}, {}, {}, {} } },
        { "four lines: no output name at all", lines ({ "1", "2", "-3", "0" }), { true, 1, 2, -3, 0, {}, {} } },
        { "worked example without its last line feed",
          workedExampleText.substr (0, workedExampleText.size() - 1),
          { true, 4, 2, -2, 1, "Studio Out", { { "Keys In", true, false, 0 }, { "Pad Box", false, true, 10 } } } },
        { "enabled 2", lines ({ "1", "1", "0", "2", "" }), { true, 1, 1, 0, 2, "", {} } },
        { "enabled -1", lines ({ "1", "1", "0", "-1", "" }), { true, 1, 1, 0, -1, "", {} } },
        { "enabled text", lines ({ "1", "1", "0", "on", "" }), { true, 1, 1, 0, {}, "", {} } },
        { "numbers as stoi reads them", lines ({ " 4", "2x", "3.7", "+0", "" }), { true, 4, 2, 3, 0, "", {} } },
        { "out-of-range numbers are skipped",
          lines ({ "99999999999", "-99999999999", "45", "1", "" }),
          { true, {}, {}, 45, 1, "", {} } },
        { "switches on only for exactly 1",
          head + lines ({ "A", "2", "01", "0", "B", "+1", "1.9", "0", "C", " 1", "-1", "0" }),
          { true, 1, 2, 0, 1, "Out", { { "A", false, true, 0 }, { "B", true, true, 0 }, { "C", true, false, 0 } } } },
        { "first record without values starts off, off, original channel",
          head + lines ({ "A", "x", "", "ch" }),
          { true, 1, 2, 0, 1, "Out", { { "A", false, false, 0 } } } },
        { "bad values carry over",
          head + lines ({ "A", "1", "1", "5", "B", "yes", "99999999999", "-" }),
          { true, 1, 2, 0, 1, "Out", { { "A", true, true, 5 }, { "B", true, true, 5 } } } },
        { "file ends inside a record",
          head + lines ({ "A", "1", "1", "5", "B", "0" }),
          { true, 1, 2, 0, 1, "Out", { { "A", true, true, 5 }, { "B", false, true, 5 } } } },
        { "file ends after a name",
          head + lines ({ "A", "1", "0", "7" }) + "B",
          { true, 1, 2, 0, 1, "Out", { { "A", true, false, 7 }, { "B", true, false, 7 } } } },
        { "two records for one device stay in order",
          head + lines ({ "A", "1", "0", "3", "A", "0", "1", "4" }),
          { true, 1, 2, 0, 1, "Out", { { "A", true, false, 3 }, { "A", false, true, 4 } } } },
        { "channels as read",
          head + lines ({ "A", "1", "0", "16", "B", "1", "0", "17", "C", "1", "0", "-1" }),
          { true,
            1,
            2,
            0,
            1,
            "Out",
            { { "A", true, false, 16 }, { "B", true, false, 17 }, { "C", true, false, -1 } } } },
        { "empty output name",
          lines ({ "1", "2", "0", "1", "", "A", "1", "0", "0" }),
          { true, 1, 2, 0, 1, "", { { "A", true, false, 0 } } } },
        { "carriage returns before the line feeds are part of the line ends",
          "4\r\n2\r\n-2\r\n1\r\nStudio Out\r\nKeys In\r\n1\r\n1\r\n9\r\n",
          { true, 4, 2, -2, 1, "Studio Out", { { "Keys In", true, true, 9 } } } },
        { "carriage returns doubled or at the end of the file end the line, those inside a name are kept",
          head + "A\rB\r\r\n1\n0\n2\nC\r",
          { true, 1, 2, 0, 1, "Out", { { "A\rB", true, false, 2 }, { "C", true, false, 2 } } } },
        { "blank lines at the end make no record",
          head + lines ({ "A", "1", "1", "3", "", "", "", "", "", "" }),
          { true, 1, 2, 0, 1, "Out", { { "A", true, true, 3 } } } },
        { "blank lines at the end, with carriage returns",
          head + "A\r\n1\r\n1\r\n3\r\n\r\n\r\n",
          { true, 1, 2, 0, 1, "Out", { { "A", true, true, 3 } } } },
        { "blank records before a record stay records",
          head + lines ({ "A", "1", "1", "3", "", "", "", "", "B", "0", "0", "0", "" }),
          { true, 1, 2, 0, 1, "Out", { { "A", true, true, 3 }, { "", true, true, 3 }, { "B", false, false, 0 } } } },
        { "an empty name with values is a record",
          head + lines ({ "", "1", "0", "4" }),
          { true, 1, 2, 0, 1, "Out", { { "", true, false, 4 } } } },
        { "a blank head line 5 stays a head line",
          lines ({ "1", "2", "0", "1", "", "" }),
          { true, 1, 2, 0, 1, "", {} } },
    };

    // In the record cases, a switch is on when its line reads as the integer 1: "01", "+1", "1.9"
    // and " 1" are on, while "2", "0" and "-1" are off. A value that cannot be read takes the
    // previous record's value, and the first record falls back to off, off, channel 0. One or more
    // carriage returns before a line feed, or at the very end of the file, are removed; one inside
    // a name is kept.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Trailing blank lines make no record. Four blank lines followed by a named record become
        // one record with an empty name and carried-over values, as in {"", true, true, 3}.
        expectParsed (parseText (c.text), c.expected);
    }
}

class SettingsFileOnDisk : public ::testing::Test
{
protected:
    // mkdtemp fills in the X's inside the string's own buffer, so afterwards the pattern holds the
    // real folder name. If it fails, the assertion ends the test before the paths are used.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quillbank-settings-XXXXXX").string();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        folder = pattern;
        target = folder / "autosave.zems";
    }

    // Removes the whole folder, so leftovers from one test cannot reach another.
    void TearDown() override { fs::remove_all (folder); }

    // Sorted so that the comparisons do not depend on the order of directory entries.
    std::vector<std::string> entries (const fs::path& where) const
    {
        std::vector<std::string> names;

        for (const auto& entry : fs::directory_iterator (where))
            names.push_back (entry.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    }

    // Contents that match no settings text, so it is visible whether the old file survived.
    void writeOldFile() const { std::ofstream (target, std::ios::binary) << "old\ncontents\n"; }

    fs::path folder, target;
};

// Sets mode 0640 first, so the check below can show that replacing the file kept its mode. The
// folder must then hold only the target, with no temporary file left beside it.
TEST_F (SettingsFileOnDisk, ReplacesTheFileAndKeepsItsPermissions)
{
    writeOldFile();
    ::chmod (target.c_str(), 0640);

    ASSERT_TRUE (writeSettingsFile (target.string(), workedExampleText));
    EXPECT_EQ (readBytes (target), workedExampleText);
    EXPECT_EQ (entries (folder), std::vector<std::string> { "autosave.zems" });

    struct stat info;
    ASSERT_EQ (::stat (target.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0640u);

    const auto first = readBytes (target);
    // Writing the formatter's own output for the same snapshot must give exactly the same bytes as
    // the hand-written text.
    ASSERT_TRUE (writeSettingsFile (target.string(), formatSettings (workedExample())));
    EXPECT_EQ (readBytes (target), first);
}

TEST_F (SettingsFileOnDisk, FailedWriteLeavesThePreviousFile)
{
    // A write step that takes the place of the normal one. It writes half of the contents and then
    // reports failure without setting errno.
    const auto writeHalfThenFail = [] (int fd, const std::string& contents)
    {
        EXPECT_EQ (::write (fd, contents.data(), contents.size() / 2), static_cast<ssize_t> (contents.size() / 2));
        return false;
    };

    writeOldFile();
    const auto before = readBytes (target);

    std::string failure;
    EXPECT_FALSE (writeSettingsFile (target.string(), workedExampleText, writeHalfThenFail, &failure));
    // The expected reason is the system's message for EIO, used when the step gives no error of
    // its own.
    EXPECT_EQ (failure, "Input/output error"); // the step failed without saying why
    EXPECT_EQ (readBytes (target), before);
    EXPECT_EQ (entries (folder), std::vector<std::string> { "autosave.zems" });

    // With no earlier file, a failed write must leave nothing behind: no partial target and no
    // temporary file.
    fs::remove (target);
    EXPECT_FALSE (writeSettingsFile (target.string(), workedExampleText, writeHalfThenFail));
    EXPECT_TRUE (entries (folder).empty());
}

TEST_F (SettingsFileOnDisk, PathsThatCannotBeWrittenWriteNothingAndSayWhy)
{
    // A regular file named "plain", so that a path going through it fails with ENOTDIR.
    std::ofstream (folder / "plain") << "not a folder\n";

    // The expected reasons are the system's messages for ENOENT and ENOTDIR. The folder itself
    // must stay as it was.
    const std::pair<fs::path, std::string> cases[] = {
        { folder / "missing" / "autosave.zems", "No such file or directory" },
        { folder / "plain" / "autosave.zems", "Not a directory" },
    };

    for (const auto& [path, reason] : cases)
    {
        SCOPED_TRACE (path);
        std::string failure;
        EXPECT_FALSE (writeSettingsFile (path.string(), workedExampleText, &failure));
        EXPECT_EQ (failure, reason);
        EXPECT_EQ (entries (folder), std::vector<std::string> { "plain" });
    }
}

TEST_F (SettingsFileOnDisk, WritesThroughASymbolicLink)
{
    fs::create_directory (folder / "real");
    const auto real = folder / "real" / "settings.zems";
    std::ofstream (real) << "old\n";
    fs::create_symlink (real, target);

    // The link must stay a link while the file it points to gets the new contents. The link's own
    // folder must hold no leftover temporary file.
    ASSERT_TRUE (writeSettingsFile (target.string(), workedExampleText));
    EXPECT_TRUE (fs::is_symlink (target));
    EXPECT_EQ (readBytes (real), workedExampleText);
    EXPECT_EQ (entries (folder / "real"), std::vector<std::string> { "settings.zems" });
}

TEST_F (SettingsFileOnDisk, LeavesATargetThatIsNotARegularFileUntouched)
{
    struct Case
    {
        const char* what;
        std::function<bool (const fs::path& target)> make; // false: cannot be made here
        fs::path node; // where the link at the target leads; empty when there is no link
    };

    // Each case builds something at the target. make returns false when the system refuses, as it
    // may for a device node made without privileges, and that case is then skipped. node is the
    // thing whose identity is checked before and after.
    const Case cases[] = {
        { "FIFO", [] (const fs::path& t) { return ::mkfifo (t.c_str(), 0666) == 0; }, {} },
        { "device node",
          [] (const fs::path& t) { return ::mknod (t.c_str(), S_IFCHR | 0666, ::makedev (1, 3)) == 0; },
          {} },
        { "folder", [] (const fs::path& t) { return fs::create_directory (t); }, {} },
        { "link to /dev/null", [] (const fs::path& t) { return ::symlink ("/dev/null", t.c_str()) == 0; },
          "/dev/null" },
        { "link to a FIFO",
          [this] (const fs::path& t)
          { return ::mkfifo ((folder / "fifo").c_str(), 0666) == 0 && ::symlink ("fifo", t.c_str()) == 0; },
          folder / "fifo" },
    };

    // rfind with a start position of 0 only matches at the start, so this is a prefix test for the
    // writer's temporary-file names.
    const auto temporaryFilesIn = [] (const fs::path& where)
    {
        std::vector<std::string> names;

        for (const auto& entry : fs::directory_iterator (where))
            if (entry.path().filename().string().rfind (".quillbank-", 0) == 0)
                names.push_back (entry.path().filename().string());

        return names;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case rebuilds the folder from nothing, so the previous case's node cannot be in the
        // way.
        fs::remove_all (folder);
        fs::create_directory (folder);

        if (! c.make (target))
        {
            std::cout << "[ skipped  ] " << c.what << ": cannot be made here" << std::endl;
            continue;
        }

        // For a link, the thing checked is what the link leads to, such as /dev/null. Temporary
        // files are then looked for in /dev rather than in the fixture folder.
        const auto node = c.node.empty() ? target : c.node;
        struct stat before;
        ASSERT_EQ (::lstat (node.c_str(), &before), 0);
        const auto entriesBefore = entries (folder);
        const auto linkBefore = fs::is_symlink (target) ? fs::read_symlink (target) : fs::path();

        std::string failure;
        EXPECT_FALSE (writeSettingsFile (target.string(), workedExampleText, &failure));
        // A folder is reported with the system's EISDIR message. Every other kind of node gets the
        // writer's own text.
        EXPECT_EQ (failure, std::string (S_ISDIR (before.st_mode) ? "Is a directory" : "Not a regular file"));

        struct stat after;
        ASSERT_EQ (::lstat (node.c_str(), &after), 0);
        // The same mode, inode and device number mean the node was neither replaced nor recreated.
        // The link's target is compared separately below.
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_ino, before.st_ino);
        EXPECT_EQ (after.st_rdev, before.st_rdev);
        EXPECT_EQ (entries (folder), entriesBefore);
        EXPECT_TRUE (temporaryFilesIn (node.parent_path()).empty());
        EXPECT_EQ (fs::is_symlink (target) ? fs::read_symlink (target) : fs::path(), linkBefore);
    }
}

TEST_F (SettingsFileOnDisk, FilesThatCannotBeReadSayWhy)
{
    // Sets up each kind of path the reader has to turn away or handle: a plain file, a folder, a
    // FIFO, a link to the FIFO and a link to /dev/null.
    std::ofstream (folder / "plain") << "2\n";
    fs::create_directory (folder / "folder.zems");
    ASSERT_EQ (::mkfifo ((folder / "pipe.zems").c_str(), 0666), 0);
    fs::create_symlink ("pipe.zems", folder / "link-to-pipe.zems");
    fs::create_symlink ("/dev/null", folder / "link-to-null.zems");

    struct Case
    {
        fs::path path;
        bool opened; // a folder opens like a file, and reading it fails at once
        std::string reason;
    };

    // A device that ends at once stands for those that never end, such as /dev/zero.
    const Case cases[] = {
        { folder / "none.zems", false, "No such file or directory" },
        { folder / "plain" / "x.zems", false, "Not a directory" },
        { folder / "folder.zems", true, "Is a directory" },
        { folder / "plain", true, "" },
        { folder / "pipe.zems", false, "Not a regular file" },
        { folder / "link-to-pipe.zems", false, "Not a regular file" },
        { folder / "link-to-null.zems", false, "Not a regular file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        std::string failure = "left from before";
        // release.released(), read together with the message below, tells whether the read waited
        // for a writer on a FIFO. A FIFO must be refused before it is ever opened for blocking
        // reads.
        const FifoRelease release (c.path.string(), 5000);
        const auto parsed = readSettingsFile (c.path.string(), &failure);
        EXPECT_FALSE (release.released()) << "the read waited for a writer";
        EXPECT_EQ (parsed.opened, c.opened);
        EXPECT_EQ (failure, c.reason);
    }

    // Without a failure pointer, a missing file still gives a default ParsedSettings, and opened
    // is false.
    expectParsed (readSettingsFile ((folder / "none.zems").string()), {});
    // The FIFO must still exist as a FIFO afterwards.
    EXPECT_TRUE (fs::is_fifo (folder / "pipe.zems"));
}

TEST_F (SettingsFileOnDisk, FilesTooLargeToBeSettingsAreNotRead)
{
    // resize_file on an empty file makes it sparse, so even a file claiming 64 GiB uses almost no
    // disk.
    const auto sparseFile = [this] (const char* name, std::int64_t size)
    {
        const auto path = folder / name;
        std::ofstream { path };
        fs::resize_file (path, static_cast<std::uintmax_t> (size));
        return path;
    };

    // A file that grows while it is read: every read fills the buffer, up to twice the limit.
    std::int64_t handedOut = 0;
    // Ignores the descriptor and returns a full buffer of line feeds on every call until twice the
    // limit has been handed out. A reader that trusted the size it found at open would keep going.
    const SettingsReadStep growing = [&handedOut] (int, char* buffer, size_t size) -> ssize_t
    {
        if (handedOut >= 2 * maxSettingsFileBytes)
            return 0;

        std::memset (buffer, '\n', size);
        handedOut += (std::int64_t) size;
        return (ssize_t) size;
    };

    struct Case
    {
        const char* what;
        fs::path path;
        SettingsReadStep readStep; // empty: the file's own bytes
        bool opened;
        std::string reason;
    };

    // Sparse files hold no blocks, however large they claim to be; a 64 GiB one is larger than
    // the memory of most machines.
    const Case cases[] = {
        { "at the limit", sparseFile ("limit.zems", maxSettingsFileBytes), {}, true, "" },
        { "one byte over", sparseFile ("over.zems", maxSettingsFileBytes + 1), {}, false, "File too large" },
        { "64 GiB", sparseFile ("huge.zems", std::int64_t { 64 } << 30), {}, false, "File too large" },
        { "growing past the limit", sparseFile ("small.zems", 10), growing, false, "File too large" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        handedOut = 0;
        // On failure no bytes are kept. At the limit, exactly maxSettingsFileBytes are kept. Only
        // the growing case moves handedOut, and it must stop within 64 KiB past the limit.
        const auto contents =
            c.readStep ? readRegularFile (c.path.string(), c.readStep) : readRegularFile (c.path.string());
        EXPECT_EQ (contents.opened, c.opened);
        EXPECT_EQ (contents.failure, c.reason);
        EXPECT_EQ ((std::int64_t) contents.bytes.size(), c.opened ? maxSettingsFileBytes : 0);
        EXPECT_LE (handedOut, maxSettingsFileBytes + (1 << 16)) << "the read went on past the limit";

        handedOut = 0;
        std::string failure;
        // The parser path must report the same reason, and a file it refused must parse to the
        // defaults.
        const auto parsed = c.readStep ? readSettingsFile (c.path.string(), c.readStep, &failure)
                                       : readSettingsFile (c.path.string(), &failure);
        EXPECT_EQ (failure, c.reason);

        if (! c.opened)
            expectParsed (parsed, {});
    }
}

TEST_F (SettingsFileOnDisk, MemoryThatCannotBeHadIsAFailureToRead)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime needs more address space than a limit leaves";
#else
    constexpr auto marker = "read under the limit: ";

    // The read runs in this program started afresh for this test alone, so that memory that
    // earlier tests freed cannot serve it: there, the address space is limited to what the
    // process uses at that moment and a little more.
    if (const auto* path = std::getenv ("QUILLBANK_READ_PATH"))
    {
        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        const auto limit = (rlim_t) pages * (rlim_t)::sysconf (_SC_PAGESIZE)
                         + (rlim_t) std::atol (std::getenv ("QUILLBANK_READ_HEADROOM"));
        const struct rlimit bounds
        {
            limit, limit
        };
        ::setrlimit (RLIMIT_AS, &bounds);

        std::string failure;
        const auto parsed = readSettingsFile (path, &failure);
        // The result goes to standard output, which the parent reads through the pipe. _Exit skips
        // Google Test's teardown, which is why the folder is removed by hand just before it.
        std::cout << marker << (parsed.opened ? "opened: " : "not opened: ") << failure << std::endl;
        fs::remove_all (folder); // the fixture's own, which ending here leaves behind
        std::_Exit (0);
    }

    // The file reads into a block of its own size, and four lines a record make a table many
    // times the size of a file of empty lines.
    const auto large = folder / "large.zems";
    // A 15 MiB sparse file against 8 MiB of headroom, so a buffer the size of the file cannot be
    // had.
    std::ofstream { large };
    fs::resize_file (large, 15 << 20);
    const auto lineFeeds = folder / "line-feeds.zems";
    // Blank lines at the end make no record; before a name, each four of them make one.
    std::ofstream (lineFeeds, std::ios::binary) << std::string (4 << 20, '\n') << "A\n";

    struct Case
    {
        const char* what;
        fs::path path;
        long headroom;
    };

    const Case cases[] = {
        { "no room for the bytes", large, 8 << 20 },
        { "no room for the records", lineFeeds, 12 << 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int channel[2];
        ASSERT_EQ (::pipe (channel), 0);
        const auto child = ::fork();

        // Restarts this same test binary through /proc/self/exe, with only this test selected and
        // with standard output going into the pipe. Exit code 127 means the exec itself failed.
        if (child == 0)
        {
            ::dup2 (channel[1], STDOUT_FILENO);
            ::setenv ("QUILLBANK_READ_PATH", c.path.c_str(), 1);
            ::setenv ("QUILLBANK_READ_HEADROOM", std::to_string (c.headroom).c_str(), 1);
            ::execl ("/proc/self/exe", "quillbank_unit_tests",
                     "--gtest_filter=SettingsFileOnDisk.MemoryThatCannotBeHadIsAFailureToRead", (char*) nullptr);
            ::_exit (127);
        }

        ::close (channel[1]);
        std::string output;
        char buffer[256];
        ssize_t got;

        while ((got = ::read (channel[0], buffer, sizeof (buffer))) > 0)
            output.append (buffer, (size_t) got);

        ::close (channel[0]);
        int status = 0;
        ::waitpid (child, &status, 0);
        // A zero exit status shows that running out of memory became a reported failure rather
        // than ending the process.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the read ended the process: " << status;

        // Takes the text after the marker up to the end of its line. If the marker is missing, the
        // whole output is compared, so the failure message shows what the child printed.
        const auto at = output.find (marker);
        const auto result =
            at == std::string::npos
                ? output
                : output.substr (at + std::strlen (marker), output.find ('\n', at) - at - std::strlen (marker));
        EXPECT_EQ (result, "not opened: Cannot allocate memory");
    }
#endif
}

TEST_F (SettingsFileOnDisk, AReadThatFailsPartWayKeepsOnlyTheLinesThatEndedBeforeIt)
{
    std::ofstream (target, std::ios::binary) << lines ({ "12", "30", "-12", "1", "Out" });

    struct Case
    {
        const char* what;
        std::string beforeTheError;
        std::optional<int> inputRateId, outputRateId;
    };

    const Case cases[] = {
        { "at the first read", "", {}, {} },
        { "inside the first line", "1", {}, {} },
        { "after the first line", "12\n", 12, {} },
        { "inside the third line", "12\n30\n-1", 12, 30 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int calls = 0;
        // The first call hands out the case's prefix, and every later call fails with EIO. calls
        // is a fresh variable for each case.
        const SettingsReadStep failAfter = [&] (int, char* buffer, size_t size) -> ssize_t
        {
            if (calls++ == 0 && ! c.beforeTheError.empty())
            {
                const auto n = std::min (size, c.beforeTheError.size());
                std::memcpy (buffer, c.beforeTheError.data(), n);
                return (ssize_t) n;
            }

            errno = EIO;
            return -1;
        };

        std::string failure;
        // Only lines finished by a line feed count. With "12\n30\n-1", the rates 12 and 30 are
        // kept, and the unfinished "-1" is dropped rather than read as the offset. opened stays
        // true.
        const auto parsed = readSettingsFile (target.string(), failAfter, &failure);
        EXPECT_EQ (failure, "Input/output error");
        expectParsed (parsed, { true, c.inputRateId, c.outputRateId, {}, {}, {}, {} });
    }
}

TEST_F (SettingsFileOnDisk, AFileUnderALeaseIsReadOnceItsHolderLetsGo)
{
    // The test owns the file, so only a system with leases switched off refuses one.
    if (std::ifstream ("/proc/sys/fs/leases-enable").get() == '0')
        GTEST_SKIP() << "leases are switched off (/proc/sys/fs/leases-enable)";

    std::ofstream (target, std::ios::binary) << lines ({ "2", "2", "7", "1", "No Output" });

    {
        // A holder that gives the lease up when asked. The read has to wait for that and then
        // succeed with an empty failure.
        LeaseHolder holder (target.string(), LeaseHolder::Answer::letsGo);
        ASSERT_TRUE (holder.holds()) << "no lease on " << target << ": " << holder.whyNot();

        std::string failure = "left from before";
        const auto parsed = readSettingsFile (target.string(), &failure);
        EXPECT_EQ (failure, "");
        expectParsed (parsed, { true, 2, 2, 7, 1, "No Output", {} });
        EXPECT_TRUE (holder.wasAskedToLetGo (1000));
    }

    // A holder that does not let go: the file is unreadable after a while, not for ever.
    LeaseHolder holder (target.string(), LeaseHolder::Answer::keepsIt);
    ASSERT_TRUE (holder.holds()) << holder.whyNot();
    std::string failure;
    const auto parsed = readSettingsFile (target.string(), &failure);
    // When the holder keeps its lease, the read gives up with the EAGAIN message and returns
    // defaults rather than blocking.
    EXPECT_EQ (failure, "Resource temporarily unavailable");
    expectParsed (parsed, {});
    EXPECT_TRUE (holder.wasAskedToLetGo (1000));
}

TEST_F (SettingsFileOnDisk, AFolderThatMayNotBeWrittenIsReportedAsAFolder)
{
    ::chmod (folder.c_str(), 0755);

    if (! everyoneCanReach (folder))
        GTEST_SKIP() << "an ordinary user cannot reach " << folder;

    // Root's folders, or when this is an ordinary user already, its own made read-only.
    const auto theirs = folder / "theirs";
    // A read-only folder holding a read-only subfolder named like a settings file.
    fs::create_directories (theirs / "show.zems");
    ::chmod ((theirs / "show.zems").c_str(), 0555);
    ::chmod (theirs.c_str(), 0555);

    // The child reports EISDIR for the existing subfolder and EACCES for a new name in the
    // read-only folder, not some other cause.
    const std::pair<fs::path, std::string> cases[] = {
        { theirs / "show.zems", "Is a directory" },
        { theirs / "new.zems", "Permission denied" },
    };

    for (const auto& [path, reason] : cases)
    {
        SCOPED_TRACE (path);
        const auto failure = asOrdinaryUser (
            [&path]
            {
                std::string why;
                return writeSettingsFile (path.string(), workedExampleText, &why) ? std::string ("written") : why;
            });
        EXPECT_EQ (failure, reason);
    }

    // Neither attempt may leave anything behind, either inside the subfolder or next to it.
    EXPECT_TRUE (fs::is_empty (theirs / "show.zems"));
    EXPECT_EQ (entries (theirs), std::vector<std::string> { "show.zems" });
    ::chmod (theirs.c_str(), 0755); // so that the folder can be removed
}

TEST_F (SettingsFileOnDisk, RoundTrip)
{
    // Snapshots include an empty name, a repeated device name, channels -1 and 16, and offsets at
    // -30 and 30.
    const SettingsSnapshot snapshots[] = {
        workedExample(),
        { 0, 0, 0.0, false, "", {} },
        { 3, 1, -30.0, true, "", { { "", false, false, -1 }, { "K\xC3\xBC\x63he", true, true, 16 } } },
        { 1, 2, 30.0, false, "No Output", { { "A", true, false, 0 }, { "A", false, true, 1 } } },
    };

    for (const auto& s : snapshots)
    {
        ASSERT_TRUE (writeSettingsFile (target.string(), formatSettings (s)));
        // Reading back turns the offset into an int and the enabled switch into 1 or 0. The rows
        // must come back unchanged and in the same order.
        expectParsed (readSettingsFile (target.string()),
                      { true, s.inputRateId, s.outputRateId, static_cast<int> (s.frameOffset), s.enabled ? 1 : 0,
                        s.midiOutputName, s.rows });
    }
}

namespace
{
std::string utf16Bytes (const std::u16string& text, bool bigEndian)
{
    // The byte-order mark for the chosen order, then each code unit as two bytes. For example,
    // u'4' (0x0034) becomes "\x34\x00" little-endian and "\x00\x34" big-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";

    for (const auto unit : text)
    {
        const auto high = static_cast<char> (unit >> 8), low = static_cast<char> (unit & 0xff);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }

    return bytes;
}
} // namespace

TEST_F (SettingsFileOnDisk, FilesAsTextEditorsSaveThemReadAsTheirText)
{
    // The same text as workedExampleText, held as UTF-16 code units.
    const std::u16string example = u"4\n2\n-2\n1\nStudio Out\nKeys In\n1\n0\n0\nPad Box\n0\n1\n10\n";
    const std::u16string exampleWithCrLf =
        u"4\r\n2\r\n-2\r\n1\r\nStudio Out\r\nKeys In\r\n1\r\n0\r\n0\r\nPad Box\r\n0\r\n1\r\n10\r\n\r\n";
    const ParsedSettings expected { true, 4, 2, -2, 1, "Studio Out", workedExample().rows };

    struct Case
    {
        const char* what;
        std::string bytes;
        ParsedSettings expected;
    };

    // A lone surrogate is read as U+FFFD, and an odd trailing byte is dropped. A length of 10
    // keeps the NUL after "A" in the string. A mark found after the start is part of the line, so
    // "\xEF\xBB\xBF2" is not a number and the output rate stays absent.
    const Case cases[] = {
        { "UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + workedExampleText, expected },
        { "UTF-16, little-endian", utf16Bytes (example, false), expected },
        { "UTF-16, big-endian", utf16Bytes (example, true), expected },
        { "UTF-16 with CR LF and a blank line at the end", utf16Bytes (exampleWithCrLf, false), expected },
        { "UTF-16: a pair of surrogates is one character, a lone one U+FFFD, an odd last byte nothing",
          utf16Bytes (u"1\n1\n0\n0\nOut \xD83C\xDFB9\nA\xDC00\n1\n0\n0\n", false) + "\x41",
          { true, 1, 1, 0, 0, "Out \xF0\x9F\x8E\xB9", { { "A\xEF\xBF\xBD", true, false, 0 } } } },
        { "UTF-16 holding a NUL keeps it where it was",
          utf16Bytes (std::u16string (u"1\n1\n0\n0\nA", 10) + u"\n", true),
          { true, 1, 1, 0, 0, std::string ("A\0", 2), {} } },
        { "a byte-order mark only at the start counts",
          "1\n\xEF\xBB\xBF"
          "2\n0\n0\nOut\n",
          { true, 1, {}, 0, 0, "Out", {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // trunc replaces the previous case's bytes. failure starts as "unset", so the check below
        // can see it cleared.
        std::ofstream (target, std::ios::binary | std::ios::trunc) << c.bytes;
        std::string failure = "unset";
        expectParsed (readSettingsFile (target.string(), &failure), c.expected);
        EXPECT_EQ (failure, "");
    }
}

TEST_F (SettingsFileOnDisk, LeftoverTemporaryFilesOfProcessesThatEndedAreRemoved)
{
    // A process that has ended: its number is free until the system hands it out again.
    const auto child = ::fork();

    if (child == 0)
        ::_exit (0);

    ASSERT_GT (child, 0);
    ::waitpid (child, nullptr, 0);
    const auto ended = std::to_string (child);
    const auto self = std::to_string (::getpid());
    const auto running = std::to_string (::getppid());

    // A name matching ".quillbank-<number>-<digits>.tmp" is removed when the number is the ended
    // child's or this process's own. The parent is running, so its file stays. So do names whose
    // counter is not digits, names with the counter or the leading dot missing, and names with
    // text after ".tmp".
    const std::vector<std::string> removed = { ".quillbank-" + ended + "-0.tmp", ".quillbank-" + ended + "-17.tmp",
                                               ".quillbank-" + self + "-3.tmp" };
    const std::vector<std::string> kept = {
        ".quillbank-" + running + "-0.tmp",
        ".quillbank-" + ended + "-x.tmp",
        ".quillbank-" + ended + ".tmp",
        ".quillbank--0.tmp",
        "quillbank-" + ended + "-0.tmp",
        ".quillbank-" + ended + "-0.tmp~",
        "autosave.zems",
    };

    for (const auto& name : removed)
        std::ofstream (folder / name) << "1\n";

    for (const auto& name : kept)
        std::ofstream (folder / name) << "1\n";

    // Only regular files go: a folder or a link of such a name stays.
    const auto folderOfThatName = ".quillbank-" + ended + "-1.tmp";
    const auto linkOfThatName = ".quillbank-" + ended + "-2.tmp";
    fs::create_directory (folder / folderOfThatName);
    fs::create_symlink (folder / "autosave.zems", folder / linkOfThatName);

    // Only regular files are removed, so the folder and the link with matching names must survive.
    removeLeftoverTemporaryFiles (folder.string());

    // The expected listing is the kept names plus the folder and the link, sorted the same way
    // entries() sorts.
    auto expected = kept;
    expected.push_back (folderOfThatName);
    expected.push_back (linkOfThatName);
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (entries (folder), expected);

    // A folder that cannot be read is passed over.
    removeLeftoverTemporaryFiles ((folder / "none").string());
}
