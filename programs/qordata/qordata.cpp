// qordata: makes and inspects data files of the record manager — create one from a
// short key description, import and export its records as CSV, list them along a key,
// show its layout, copy it between a file here and a data server.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "text/text.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/replacing_file.h"
#include "records/record_layout.h"
#include "records/record_manager.h"
#include "records/record_server.h"
#include "records/record_text.h"

using namespace korvidan;

namespace {

// Printed after the message by BadArguments, and alone on standard output by main for help, -h or
// --help.
const char Usage[] =
    "usage: qordata create FILE RECORD-LENGTH KEY... [--page-size N] [--collate TABLE]\n"
    "       qordata import FILE CSV [--fields LIST] [--encoding utf-8|cp850]\n"
    "       qordata export FILE CSV [--key N] [--fields LIST] [--encoding utf-8|cp850]\n"
    "       qordata list FILE [--key N] [--fields LIST]\n"
    "       qordata stats FILE\n"
    "       qordata copy FROM TO\n"
    "\n"
    "FILE     a data file: a path (on the installation's data server when QORDB or\n"
    "         Zirp.ini [Dades] Servidor names one), or SERVER::PATH on that server\n"
    "         (a libpq connection string or URI; ::PATH the installation's server)\n"
    "FROM TO  as FILE, but a plain path is always a file on this machine; TO is made\n"
    "         new with FROM's layout and records, all in one transaction\n"
    "KEY      segments POSITION:LENGTH joined by +, each with flags d (duplicates),\n"
    "         b (binary number), a (alternate collating): 1:6  7:4bd+11:3ad\n"
    "LIST     cells of a CSV row as POSITION:LENGTH, b for a number: 1:6,7:4b,11:3\n"
    "         (default: the key segments and the text between them)\n"
    "TABLE    a file of 256 sorting values, or of the marker 0xAC, an 8-character name\n"
    "         and 256 sorting values (default: letters without regard to case)\n"
    "CSV      a file of UTF-8 text (a byte-order mark is dropped), or of code page 850\n"
    "         text with --encoding cp850; - for the standard input or output\n";

// Reports a failure that is not a usage error and returns exit status 1. The message is system
// text in code page 850, so it is converted to UTF-8 for the terminal. The record manager's own
// problem text, when it has one, follows on a second line.
int Fail(const std::string& message) {
    std::fprintf(stderr, "qordata: %s\n", Cp850ToUtf8(message).c_str());
    if (!RecordManagerProblem().empty())
        std::fprintf(stderr, "qordata: %s\n", RecordManagerProblem().c_str());
    return 1;
}

// Reports a usage error with the whole Usage text after it, and returns exit status 2 so callers
// can tell it from a failed operation (status 1).
int BadArguments(const std::string& message) {
    std::fprintf(stderr, "qordata: %s\n%s", Cp850ToUtf8(message).c_str(), Usage);
    return 2;
}

// Turns a record manager status into words for messages. Statuses not named here still show their
// number, e.g. "record manager status 99".
std::string StatusText(int16_t status) {
    switch (status) {
        case StatusIoError:
            return "the file is damaged or could not be written";
        case StatusFileNotOpen:
            return "file not open";
        case StatusKeyNotFound:
            return "key value not found";
        case StatusDuplicateKey:
            return "duplicate key value";
        case StatusInvalidKeyNumber:
            return "no such key";
        case StatusFileNotFound:
            return "file not found";
        case StatusDiskFull:
            return "disk full";
        case StatusKeyBufferLength:
            return "path longer than 255 characters";
        case StatusPageSize:
            return "page size must be a multiple of 512 from 512 to 16384";
        case StatusKeyCount:
            return "no key, or more than 78 segments";
        case StatusKeyPosition:
            return "a key segment lies outside the record";
        case StatusRecordLength:
            return "record length must be at least 1";
        case StatusKeyLength:
            return "a key is longer than 255 bytes";
        case StatusNotDataFile:
            return "not a data file";
        case StatusAccessDenied:
            return "access denied";
        case StatusAlternateSequence:
            return "bad collating table";
        case StatusFileExists:
            return "file already exists";
        case StatusRecordBusy:
            return "record locked by another process";
        case StatusFileBusy:
            return "file busy";
        default:
            return "record manager status " + std::to_string(status);
    }
}

// A data file opened through the record manager, closed when it goes out of scope.
struct OpenFile {
    // The record manager's block for this file. OpOpen fills it, and every later call on the file
    // (statistics, reads, inserts, transactions, close) passes this same array.
    uint8_t block[128] = {};
    // True only after OpOpen succeeded. It stays true even if reading the statistics then fails,
    // so the destructor still closes the file.
    bool open = false;
    // Record length, page size, keys and collating table, parsed from the statistics that Open
    // reads.
    RecordLayout layout;
    // The last record read by Step, cut to the length the record manager reported.
    std::string record;
    // Scratch space for Step, big enough for the largest record length Create accepts (65535).
    std::vector<char> buffer;

    // One record manager call with data as the buffer: its size goes in as the length, and the
    // length written back resizes it (a negative length becomes 0). The key is taken by value and
    // padded with NULs to 256 bytes, so the caller's string is not changed. For example,
    // OpGetPosition with a 4-byte string comes back holding as many bytes as the record manager
    // reported.
    int16_t Call(int16_t operation, std::string& data, int16_t keyNumber = 0,
                 std::string key = "") {
        key.resize(256, '\0');
        int32_t length = static_cast<int32_t>(data.size());
        const int16_t status =
            RecordManagerCall(operation, block, data.data(), length, key.data(), 0, keyNumber);
        data.resize(static_cast<size_t>(std::max(length, 0)));
        return status;
    }
    // Opens path, passed in a 256-byte NUL-padded key buffer with the path's length beside it. It
    // then reads up to 1536 bytes of statistics and parses them into layout. The first status that
    // is not StatusOk is returned, and callers treat any other value as failure.
    int16_t Open(const std::string& path) {
        std::string key = path;
        key.resize(256, '\0');
        int32_t length = 0;
        const int16_t status = RecordManagerCall(OpOpen, block, nullptr, length, key.data(),
                                                 static_cast<int16_t>(path.size()), 0);
        open = status == StatusOk;
        if (!open) return status;
        std::string statistics(1536, ' ');
        const int16_t read = Call(OpStatistics, statistics);
        if (read != StatusOk) return read;
        return ParseRecordLayout(reinterpret_cast<const uint8_t*>(statistics.data()),
                                 static_cast<int32_t>(statistics.size()), false, layout);
    }
    // Reads the first record along a key into record, then each next one.
    int16_t Step(bool first, int16_t keyNumber) {
        // Length goes in as the buffer's size and comes back as the record's length. No key value
        // is passed, because GetFirst and GetNext move along keyNumber from the block's position.
        buffer.resize(65535);
        char key[256] = {};
        int32_t length = static_cast<int32_t>(buffer.size());
        const int16_t status = RecordManagerCall(first ? OpGetFirst : OpGetNext, block,
                                                 buffer.data(), length, key, 0, keyNumber);
        record.assign(buffer.data(), static_cast<size_t>(std::max(length, 0)));
        return status;
    }
    // Closes the file only if Open succeeded. The close status is not looked at.
    ~OpenFile() {
        if (open) {
            std::string none;
            Call(OpClose, none);
        }
    }
};

// A command-line argument (UTF-8) as a path or text of the system (code page 850).
bool SystemText(const char* argument, std::string& text) {
    // Leaves text unchanged when the argument holds a character code page 850 lacks.
    const auto converted = Utf8ToCp850(argument);
    if (!converted) return false;
    text = *converted;
    return true;
}

// A decimal number from 0 to limit.
bool ReadNumber(const std::string& text, uint32_t limit, uint32_t& value) {
    // Digits only, so signs and blanks are refused. At most nine digits keeps std::stoul well
    // inside 32 bits (999999999). Value is written before the limit check, so "65536" with limit
    // 65535 sets value and still returns false.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return value <= limit;
}

// A command-line argument quoted in a message (code page 850): what the code page
// cannot hold shows as "?".
std::string Quoted(const std::string& argument) {
    if (const auto text = Utf8ToCp850(argument)) return "\"" + *text + "\"";
    std::string shown;
    for (const char c : argument) shown.push_back(static_cast<unsigned char>(c) < 128 ? c : '?');
    return "\"" + shown + "\"";
}

// How CSV text is stored: UTF-8 today, code page 850 in files of the old programs.
enum class CsvEncoding { Utf8, Cp850 };

// Options after the positional arguments: --key, --fields, --page-size, --collate, --encoding.
struct Options {
    // Arguments that are not options, in order, already converted to code page 850. The first is
    // the data file and is later rewritten by SelectStore.
    std::vector<std::string> positional;
    int16_t keyNumber = 0;
    std::string fields;
    // Kept as text and checked only by Create. Whether the number is a valid page size is left to
    // the record manager (StatusPageSize).
    std::string pageSize = "4096";
    // Path of a collating table, used only when some key segment has the a flag.
    std::string collate;
    CsvEncoding encoding = CsvEncoding::Utf8;
};

// Reads argv from index 2, since argv[1] is the command. An argument shorter than three
// characters, or not starting with "--", is positional, so "-" (standard input or output) is taken
// as a file. An allowed option consumes the next argument as its value. When an option is given
// twice, the last value wins.
bool ReadOptions(int argc, char** argv, const std::vector<std::string>& allowed, Options& options,
                 std::string& error) {
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            std::string text;
            if (!SystemText(argv[i], text)) {
                error = Quoted(argument) + " has characters that code page 850 cannot hold";
                return false;
            }
            options.positional.push_back(text);
            continue;
        }
        // One test covers both an option this command does not allow and an option with no value
        // after it.
        if (std::find(allowed.begin(), allowed.end(), argument) == allowed.end() || i + 1 >= argc) {
            error = i + 1 >= argc ? Quoted(argument) + " needs a value"
                                  : "unknown option " + Quoted(argument);
            return false;
        }
        const std::string value = argv[++i];
        uint32_t keyNumber = 0;
        // Key numbers from 0 to 999. Whether the file has that key is found only when it is read.
        if (argument == "--key" && !ReadNumber(value, 999, keyNumber)) {
            error = "--key needs a key number";
            return false;
        }
        if (argument == "--key") options.keyNumber = static_cast<int16_t>(keyNumber);
        if (argument == "--fields") options.fields = value;
        if (argument == "--page-size") options.pageSize = value;
        // The collating table is a path, so it is converted to code page 850 like positional
        // arguments. Other option values are kept as typed.
        if (argument == "--collate" && !SystemText(argv[i], options.collate)) {
            error = Quoted(value) + " has characters that code page 850 cannot hold";
            return false;
        }
        if (argument == "--encoding") {
            if (value == "utf-8" || value == "utf8" || value == "UTF-8") {
                options.encoding = CsvEncoding::Utf8;
            } else if (value == "cp850" || value == "CP850") {
                options.encoding = CsvEncoding::Cp850;
            } else {
                error = "--encoding is utf-8 or cp850, not " + Quoted(value);
                return false;
            }
        }
    }
    return true;
}

// Without --fields, the cells come from the file's key segments and the text between them. A given
// list is checked against the record length, so a cell cannot lie past the record's end.
bool FieldsOf(const Options& options, const RecordLayout& layout, std::vector<RecordField>& fields,
              std::string& error) {
    if (options.fields.empty()) {
        fields = DefaultFields(layout);
        return true;
    }
    return ParseFieldList(options.fields, layout.recordLength, fields, error);
}

// positional[0] is the file, [1] the record length, and every later argument one key.
// ParseKeyDescription handles forms like "7:4bd+11:3ad". A segment with the a flag makes the file
// carry an alternate collating table.
int Create(const Options& options) {
    if (options.positional.size() < 3)
        return BadArguments("create needs a file, a record length and a key");
    RecordLayout layout;
    uint32_t number = 0;
    if (!ReadNumber(options.positional[1], 65535, number) || number == 0)
        return BadArguments("record length \"" + options.positional[1] +
                            "\" is not a number from 1 to 65535");
    layout.recordLength = static_cast<uint16_t>(number);
    if (!ReadNumber(options.pageSize, 65535, number))
        return BadArguments("page size \"" + options.pageSize + "\" is not a number");
    layout.pageSize = static_cast<uint16_t>(number);
    for (size_t i = 2; i < options.positional.size(); ++i) {
        KeyDefinition key;
        std::string error;
        if (!ParseKeyDescription(options.positional[i], key, error)) return BadArguments(error);
        for (const KeySegment& segment : key.segments)
            if ((segment.flags & SegmentAlternate) != 0) layout.hasAlternate = true;
        layout.keys.push_back(key);
    }
    // The default table maps each byte to its upper-case form, under the 8-character name "UPPER
    // ". When no key uses the a flag, --collate is not read.
    if (layout.hasAlternate) {
        layout.alternateName = "UPPER   ";
        for (int c = 0; c < 256; ++c)
            layout.alternateTable[static_cast<size_t>(c)] =
                static_cast<uint8_t>(UpperCaseText(std::string(1, static_cast<char>(c)))[0]);
        if (!options.collate.empty()) {
            std::string table;
            if (!ReadWholeFile(options.collate, table))
                return Fail(options.collate + ": cannot be read");
            // A 265-byte table is the 1-byte marker, an 8-byte name and 256 values. Erasing the
            // first 9 bytes leaves exactly 256 values, the same size as a plain table.
            if (table.size() == 265 && static_cast<uint8_t>(table[0]) == AlternateMarker) {
                layout.alternateName = table.substr(1, 8);
                table.erase(0, 9);
            } else if (table.size() != 256) {
                return Fail(options.collate + ": a collating table has 256 or 265 bytes");
            }
            std::copy(table.begin(), table.end(), layout.alternateTable.begin());
        }
    }
    // The encoded layout is the data buffer of OpCreate. The path goes in the NUL-padded key
    // buffer, with its length capped at 256. Create uses a block of its own rather than OpenFile,
    // because the file is not open.
    std::string data = EncodeRecordLayout(layout);
    std::string key = options.positional[0];
    key.resize(256, '\0');
    uint8_t block[128] = {};
    int32_t dataLength = static_cast<int32_t>(data.size());
    const int16_t status = RecordManagerCall(
        OpCreate, block, data.data(), dataLength, key.data(),
        static_cast<int16_t>(std::min<size_t>(options.positional[0].size(), 256)), 0);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));
    return 0;
}

// The CSV file's bytes as system text (code page 850). UTF-8 loses its byte-order
// mark; a byte that is not UTF-8, or a character code page 850 cannot hold, is named
// with its line instead of being imported as something else.
bool CsvToSystemText(const std::string& bytes, CsvEncoding encoding, std::string& text,
                     std::string& error) {
    // Code page 850 input is taken byte for byte, without any check.
    if (encoding == CsvEncoding::Cp850) {
        text = bytes;
        return true;
    }
    text.clear();
    text.reserve(bytes.size());
    // Skips a UTF-8 byte-order mark at the start. NextUtf8Char moves pos past each character and
    // gives nothing for a byte that does not start valid UTF-8.
    size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t line = 1;
    while (pos < bytes.size()) {
        const auto character = NextUtf8Char(bytes, pos);
        int code = -1;
        if (const auto byte = character ? UnicodeToCp850(*character) : std::nullopt) code = *byte;
        if (code < 0) {
            error = "line " + std::to_string(line) +
                    (character ? " holds a character that code page 850 cannot hold"
                               : " is not UTF-8 text (for a file of the old programs give "
                                 "--encoding cp850)");
            return false;
        }
        if (code == '\n') ++line;
        text.push_back(static_cast<char>(code));
    }
    return true;
}

// One CSV row with its line end, in the encoding of the file.
std::string CsvLine(const std::string& row, CsvEncoding encoding) {
    // Rows end in CR LF in both encodings. Text is converted from code page 850 to UTF-8 only for
    // UTF-8 output.
    return (encoding == CsvEncoding::Utf8 ? Cp850ToUtf8(row) : row) + "\r\n";
}

// Whether two Linux paths, or a path and an open file, are the same file: the
// device and inode compared, so that other names, links and case do not hide it.
bool SameFile(const struct stat& a, const std::string& path) {
    // Returns false when path does not exist, as well as when it is another file.
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether an output (a Linux path, or the standard output when empty) is the data
// file being read or one of its companion files.
bool OutputIsDataFile(const std::string& output, const std::string& dataFile) {
    // An output that does not exist yet cannot be the data file, so it is allowed. Standard output
    // is checked through its descriptor, which catches a shell redirection onto the data file. The
    // ".lck", "-wal" and "-shm" suffixes cover the files kept beside the mapped data path.
    struct stat target {};
    if (output.empty() ? ::fstat(STDOUT_FILENO, &target) != 0
                       : ::stat(output.c_str(), &target) != 0)
        return false;
    const std::string data = MapPath(dataFile);
    for (const char* suffix : {"", ".lck", "-wal", "-shm"})
        if (SameFile(target, data + suffix)) return true;
    return false;
}

// The whole CSV is read and converted before the transaction begins. An encoding error therefore
// leaves the data file untouched.
int Import(const Options& options) {
    if (options.positional.size() != 2) return BadArguments("import needs a file and a CSV file");
    OpenFile file;
    int16_t status = file.Open(options.positional[0]);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));
    std::vector<RecordField> fields;
    std::string error;
    if (!FieldsOf(options, file.layout, fields, error)) return BadArguments(error);
    std::string bytes;
    const std::string& csv = options.positional[1];
    if (csv == "-") {
        char buffer[65536];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            bytes.append(buffer, count);
    } else if (!ReadWholeFile(csv, bytes)) {
        return Fail(csv + ": cannot be read");
    }
    std::string text;
    if (!CsvToSystemText(bytes, options.encoding, text, error))
        return Fail(csv + ": " + error + "; nothing was imported");
    // All rows or none: one transaction, abandoned at the first row that cannot be stored.
    std::string none;
    status = file.Call(OpBeginTransaction, none);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));
    // line counts CSV rows, including blank ones, so a message names the row where reading
    // stopped. count holds only the records inserted.
    size_t at = 0, line = 0, count = 0;
    std::vector<std::string> cells;
    for (;;) {
        const bool read = ReadCsvRow(text, at, cells, error);
        // A row that failed to parse still counts, so the error names that row and not the one
        // before it. A clean end of text adds nothing.
        if (read || !error.empty()) ++line;
        if (!read) break;
        // ReadCsvRow gives an empty line as one empty cell. It is skipped rather than stored as a
        // blank record.
        if (cells.size() == 1 && cells[0].empty()) continue;  // a blank line
        std::string record;
        // CellsToRecord fills error when it fails, so this break leads to the abort below. A break
        // on the end of text leaves error empty.
        if (!CellsToRecord(cells, fields, file.layout.recordLength, record, error)) break;
        status = file.Call(OpInsert, record);
        if (status != StatusOk) {
            error = StatusText(status);
            break;
        }
        ++count;
    }
    // A non-empty error means a row could not be read, converted or inserted. The transaction is
    // abandoned so no row from this run stays.
    if (!error.empty()) {
        file.Call(OpAbortTransaction, none);
        return Fail(csv + ": row " + std::to_string(line) + ": " + error +
                    "; nothing was imported");
    }
    status = file.Call(OpEndTransaction, none);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));
    // The count goes to standard error, keeping standard output free of messages.
    std::fprintf(stderr, "qordata: %zu records imported\n", count);
    return 0;
}

// Writes every record along a key, as CSV rows or as listed lines.
int Walk(const Options& options, bool listing) {
    // Export needs a file and a CSV output, list only the file. Both walk along options.keyNumber,
    // which defaults to key 0.
    if (options.positional.size() != (listing ? 1u : 2u))
        return BadArguments(listing ? "list needs a file" : "export needs a file and a CSV file");
    OpenFile file;
    int16_t status = file.Open(options.positional[0]);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));
    std::vector<RecordField> fields;
    std::string error;
    if (!FieldsOf(options, file.layout, fields, error)) return BadArguments(error);
    // A list always goes to standard output, and so does an export to "-".
    const bool toFile = !listing && options.positional[1] != "-";
    const std::string outputPath = toFile ? MapPath(options.positional[1]) : std::string();
    // Checked before any output is opened for writing, so the data file is not written over by its
    // own export.
    if (OutputIsDataFile(outputPath, options.positional[0]))
        return Fail(options.positional[0] +
                    ": the output is the data file itself; "
                    "nothing was written (give another file for the CSV)");
    std::FILE* out = stdout;
    // Made even for standard output, with an empty path. It is opened and committed only when
    // toFile.
    ReplacingFile output(outputPath);
    if (toFile && (out = output.Open()) == nullptr)
        return Fail(options.positional[1] + ": cannot be written");
    bool first = true;
    // StatusDataBufferShort still counts as a record, and the walk writes what was read. Any other
    // status ends the loop.
    while ((status = file.Step(first, options.keyNumber)) == StatusOk ||
           status == StatusDataBufferShort) {
        first = false;
        const std::string row = WriteCsvRow(RecordToCells(file.record, fields));
        if (listing) {
            // The record's position is read into a 4-byte buffer and copied into a 32-bit number
            // in host byte order. It is printed right-aligned in ten columns before the row. If
            // the call gives back fewer bytes, the rest of the number stays zero.
            std::string position(4, '\0');
            file.Call(OpGetPosition, position);
            uint32_t number = 0;
            std::memcpy(&number, position.data(), std::min<size_t>(position.size(), 4));
            std::fprintf(out, "%10u  ", number);
        }
        // Listings are always UTF-8 lines ending in LF. Exports follow --encoding and end in CR
        // LF.
        const std::string line = listing ? Cp850ToUtf8(row) + "\n" : CsvLine(row, options.encoding);
        std::fwrite(line.data(), 1, line.size(), out);
    }
    // Only the end of the file finishes the walk cleanly. Any other status stops the output half
    // way.
    if (status != StatusEndOfFile) return Fail(options.positional[0] + ": " + StatusText(status));
    // A file output becomes final only through Commit. Standard output is flushed, and its error
    // flag is checked so a full disk or a closed pipe is reported.
    const bool written = toFile ? output.Commit() : std::fflush(out) == 0 && !std::ferror(out);
    if (!written)
        return Fail((toFile ? options.positional[1] : std::string("output")) +
                    ": cannot be written (" + std::strerror(errno) + ")");
    return 0;
}

// Counts records by walking key 0, so the figure is what a read finds, not a stored total. It then
// prints the layout and each key with its length and whether it allows duplicates.
int Stats(const Options& options) {
    if (options.positional.size() != 1) return BadArguments("stats needs a file");
    OpenFile file;
    int16_t status = file.Open(options.positional[0]);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));
    size_t count = 0;
    for (bool first = true;
         (status = file.Step(first, 0)) == StatusOk || status == StatusDataBufferShort;
         first = false)
        ++count;
    if (status != StatusEndOfFile) return Fail(options.positional[0] + ": " + StatusText(status));
    std::printf("record length  %u\npage size      %u\nrecords        %zu\n",
                file.layout.recordLength, file.layout.pageSize, count);
    for (size_t key = 0; key < file.layout.keys.size(); ++key)
        std::printf("key %-10zu %-40s %u bytes%s\n", key,
                    DescribeKey(file.layout.keys[key]).c_str(), file.layout.keys[key].length,
                    file.layout.keys[key].duplicates ? ", duplicates" : ", unique");
    if (file.layout.hasAlternate)
        std::printf("collating      %s\n", Cp850ToUtf8(file.layout.alternateName).c_str());
    return 0;
}


// Where a data file named on the command line is kept: "SERVER::PATH" on that server
// (the installation's own for "::PATH"); a plain path where the installation keeps its
// data files, or with plainIsHere always in a file on this machine. Makes the record
// manager's next opens and creates go there, and gives back the path.
bool SelectStore(const std::string& argument, bool plainIsHere, std::string& path,
                 std::string& error) {
    // The last "::" splits server from path, e.g. "host=db::DATA/A.DAT" gives the server "host=db"
    // and the path "DATA/A.DAT". With no "::", an empty override stands for a file on this
    // machine. No override leaves the installation's choice of store.
    const size_t mark = argument.rfind("::");
    if (mark == std::string::npos) {
        OverrideDataServer(plainIsHere ? std::optional<std::string>("") : std::nullopt);
        path = argument;
        return true;
    }
    std::string server = argument.substr(0, mark);
    path = argument.substr(mark + 2);
    // "::PATH" drops any earlier override and reads the installation's own data server setting. A
    // problem with that setting, or no server named at all, fails with a message.
    if (server.empty()) {
        OverrideDataServer(std::nullopt);
        const DataServerSetting setting = DataServer();
        server = setting.connection;
        if (!setting.problem.empty()) error = setting.problem;
        else if (server.empty()) error = "::" + path + ": neither QORDB nor Zirp.ini names a data server";
        if (!error.empty()) return false;
    }
    OverrideDataServer(server);
    return true;
}

// A bar on the terminal while records are copied; nothing when the output is no terminal.
void ShowProgress(size_t done, size_t total) {
    // The bar is drawn only when standard error is a terminal.
    if (isatty(STDERR_FILENO) == 0) return;
    const size_t width = 40;
    // An empty total draws a full bar. For 500 of 2000 records, 500 * 40 / 2000 = 10 of the 40
    // cells are filled.
    const size_t filled = total == 0 ? width : done * width / total;
    std::fprintf(stderr, "\rqordata: copying [%s%s] %zu of %zu", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, total);
    // The newline after the last update ends the line, which each earlier update rewrote in place
    // with "\r".
    if (done == total) std::fputc('\n', stderr);
}

// FROM is opened before TO is chosen, because SelectStore changes where the record manager's next
// opens and creates go.
int Copy(const Options& options) {
    if (options.positional.size() != 2) return BadArguments("copy needs FROM and TO");
    std::string from, to, error;
    if (!SelectStore(options.positional[0], true, from, error)) return Fail(error);
    OpenFile source;
    int16_t status = source.Open(from);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));
    // The raw statistics bytes are kept to be handed unchanged to OpCreate for TO, so TO gets
    // FROM's keys, page size and collating table.
    std::string layout(1536, ' ');
    status = source.Call(OpStatistics, layout);
    if (status != StatusOk) return Fail(options.positional[0] + ": " + StatusText(status));

    // Every record, put back in the order they were stored, so that duplicates of each
    // key keep their order.
    struct Held {
        // Where the record lies in FROM. Records are sorted by it before they are inserted.
        uint32_t position;
        // Offset and length of the record's bytes within bytes.
        size_t at, length;
    };
    std::vector<Held> held;
    std::string bytes;
    // Every record is held in one string, with an offset for each. Unlike Walk, a short buffer
    // status ends the read, and the check below then reports it.
    for (bool first = true; (status = source.Step(first, 0)) == StatusOk; first = false) {
        std::string position(4, '\0');
        if (source.Call(OpGetPosition, position) != StatusOk || position.size() != 4) break;
        Held record{0, bytes.size(), source.record.size()};
        std::memcpy(&record.position, position.data(), 4);
        bytes += source.record;
        held.push_back(record);
    }
    if (status != StatusEndOfFile) return Fail(options.positional[0] + ": " + StatusText(status));
    // Records read along key 0 are put back in stored order, so each key's duplicates go into TO
    // in the same order.
    std::sort(held.begin(), held.end(),
              [](const Held& a, const Held& b) { return a.position < b.position; });

    if (!SelectStore(options.positional[1], true, to, error)) return Fail(error);
    std::string key = to;
    key.resize(256, '\0');
    uint8_t block[128] = {};
    int32_t length = static_cast<int32_t>(layout.size());
    // The key buffer's length here is capped at 255, and a failed create stops before anything is
    // opened.
    status = RecordManagerCall(OpCreate, block, layout.data(), length, key.data(),
                               static_cast<int16_t>(std::min<size_t>(to.size(), 255)), 0);
    if (status != StatusOk) return Fail(options.positional[1] + ": " + StatusText(status));
    OpenFile target;
    status = target.Open(to);
    std::string none;
    // The transaction begins only if TO opened. A failed open or begin skips every insert and goes
    // straight to the failure below.
    if (status == StatusOk) status = target.Call(OpBeginTransaction, none);
    size_t done = 0;
    for (const Held& record : held) {
        if (status != StatusOk) break;
        std::string data = bytes.substr(record.at, record.length);
        status = target.Call(OpInsert, data);
        // The bar is redrawn every 1000 records and once for the last one.
        if (status == StatusOk && (++done % 1000 == 0 || done == held.size()))
            ShowProgress(done, held.size());
    }
    // With no records the loop draws nothing, so a full "0 of 0" bar is shown once.
    if (held.empty()) ShowProgress(0, 0);
    if (status == StatusOk) status = target.Call(OpEndTransaction, none);
    if (status != StatusOk) {
        target.Call(OpAbortTransaction, none);
        // Ends a bar left part-drawn on the terminal before the message. When all records were
        // inserted, the bar already ended its own line.
        if (done != held.size() || isatty(STDERR_FILENO) != 0) std::fputc('\n', stderr);
        // TO has been created, so it remains, with no records from this run.
        return Fail(options.positional[1] + ": " + StatusText(status) +
                    "; nothing was copied into it (it stays, empty)");
    }
    std::fprintf(stderr, "qordata: %zu records copied\n", held.size());
    return 0;
}

}  // namespace

// Exit status 0 on success, 1 when an operation fails, 2 for a usage error.
int main(int argc, char** argv) {
    if (argc < 2) return BadArguments("no command");
    const std::string command = argv[1];
    Options options;
    std::string error;
    struct Command {
        const char* name;
        std::vector<std::string> options;
    };
    // Each command with the only options it accepts. Any other option is refused by ReadOptions.
    const Command commands[] = {
        {"create", {"--page-size", "--collate"}},
        {"import", {"--fields", "--encoding"}},
        {"export", {"--key", "--fields", "--encoding"}},
        {"list", {"--key", "--fields"}},
        {"stats", {}},
        {"copy", {}},
    };
    for (const Command& c : commands) {
        if (command != c.name) continue;
        if (!ReadOptions(argc, argv, c.options, options, error)) return BadArguments(error);
        // Copy picks its own store for each of FROM and TO, with plain paths on this machine.
        if (command == "copy") return Copy(options);
        // Other commands send the file's argument through SelectStore, which replaces it with the
        // path part and points the record manager at the right store.
        if (!options.positional.empty() &&
            !SelectStore(options.positional[0], false, options.positional[0], error))
            return Fail(error);
        if (command == "create") return Create(options);
        if (command == "import") return Import(options);
        if (command == "stats") return Stats(options);
        // Export and list, the two commands left, share Walk.
        return Walk(options, command == "list");
    }
    // Help is looked for only after no command matched.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    return BadArguments("unknown command " + Quoted(command));
}
