#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "graph/graph.h"
#include "support/file_bytes.h"
#include "support/file_descriptor.h"
#include "support/page_array.h"
#include "support/utf8.h"

namespace graph {
namespace {

constexpr std::string_view kNotOk = "not ok";

// What one read of the data file asks for: the file is read piece by piece
// and parsed while its bytes are in the cache, and only the line that runs
// past a piece is kept for the next. The size matters little: pieces of
// 32 KiB and of 1 MiB read the 194 MB chain-12000000 in 1.00 and 0.99
// times this size's wall time (medians of 7 paired runs of the reader).
constexpr std::size_t kPieceBytes = std::size_t{128} << 10;

// The file's content when it reads whole as UTF-8 text; it lives in `file`.
std::optional<std::string_view> ReadText(const std::string& file_path,
                                         std::size_t most_bytes,
                                         support::FileBytes& file) {
  if (file.ReadUtf8Text(file_path, most_bytes)) return std::nullopt;
  return file.text();
}

// A malformed piece, still pointing into the text it was cut from, so that
// its place is worked out only once it is known to be needed.
struct BadPiece {
  std::string_view piece;
  NumberFault fault;
};

// Where `bad` stands in `text`, which holds it. Counting the lines before it
// is left to here, off the path of a file that reads well.
NumberError Locate(std::string_view text, const BadPiece& bad) {
  const auto before = static_cast<std::size_t>(bad.piece.data() - text.data());
  const std::string_view head = text.substr(0, before);
  const std::size_t line_start = head.rfind('\n') + 1;  // 0 on the first line
  NumberError error;
  error.kind = bad.fault.kind;
  error.line =
      static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n')) +
      1;
  error.column = std::uint64_t{before - line_start} + bad.fault.offset + 1;
  error.field = std::string(bad.piece.substr(0, kShownFieldBytes));
  error.field_size = bad.piece.size();
  return error;
}

// Splits at every separator, handing each piece to `visit`; stops at the
// first piece `visit` rejects and returns its error.
template <typename Visit>
std::optional<BadPiece> ForEachPiece(std::string_view text, char separator,
                                     Visit visit) {
  for (;;) {
    const std::size_t cut = text.find(separator);
    if (auto error = visit(text.substr(0, cut))) return error;
    if (cut == std::string_view::npos) return std::nullopt;
    text.remove_prefix(cut + 1);
  }
}

// One number piece, or why it is malformed.
std::optional<BadPiece> ReadNumber(std::string_view piece, std::uint64_t& out) {
  const auto parsed = ParseNumber(piece);
  if (const auto* fault = std::get_if<NumberFault>(&parsed)) {
    return BadPiece{piece, *fault};
  }
  out = std::get<std::uint64_t>(parsed);
  return std::nullopt;
}

// Parses comma-separated identifiers, handing each to `add`.
template <typename Add>
std::optional<BadPiece> ReadList(std::string_view text, Add add) {
  return ForEachPiece(text, ',', [&add](std::string_view piece) {
    std::uint64_t value = 0;
    auto error = ReadNumber(piece, value);
    if (!error) add(value);
    return error;
  });
}

std::size_t Pieces(std::string_view text, char separator) {
  return static_cast<std::size_t>(
             std::count(text.begin(), text.end(), separator)) +
         1;
}

// The neighbour field of a node line: after the first colon, up to the
// second if there is one.
std::string_view NeighborField(std::string_view line, std::size_t colon) {
  const std::string_view rest = colon == std::string_view::npos
                                    ? std::string_view()
                                    : line.substr(colon + 1);
  return rest.substr(0, rest.find(':'));
}

// The node of one node line, appended to `nodes`; on a malformed piece the
// list is as it was.
std::optional<BadPiece> ReadNode(std::string_view line, std::size_t colon,
                                 NodeList& nodes) {
  std::uint64_t id = 0;
  if (auto bad = ReadNumber(line.substr(0, colon), id)) return bad;
  if (auto bad = ReadList(
          NeighborField(line, colon),
          [&nodes](std::uint64_t value) { nodes.AddNeighbor(value); })) {
    nodes.AbandonNode();
    return bad;
  }
  nodes.AddNode(id);
  return std::nullopt;
}

// Builds the data file's content line by line, in file order, and counts
// the memory it holds, with the file's bytes still held beside it, against
// a bound. The reading comes to its outcome at the first malformed number
// or when the memory would pass the bound; the content is then let go at
// once, and later lines change nothing.
class Reader {
 public:
  explicit Reader(std::size_t most_bytes) : most_bytes_(most_bytes) {}

  // Reads the whole lines at the start of `text`, each ended by a line
  // feed, until the reading comes to its outcome; returns the bytes of the
  // lines read.
  std::size_t WholeLines(std::string_view text) {
    std::size_t start = 0;
    while (!done()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) break;
      Line(text.substr(start, end - start));
      start = end + 1;
    }
    return start;
  }

  // Reads the piece after the file's last line feed, or the whole text if
  // it has none: a line of its own unless it is empty.
  void LastLine(std::string_view line) {
    if (!done()) Line(line);
  }

  // The file holds `bytes` beside the content from now on; false if that
  // passes the bound, which ends the reading.
  [[nodiscard]] bool Hold(std::size_t bytes) {
    held_ = bytes;
    return Afford(0);
  }

  [[nodiscard]] bool done() const { return error_ || over_; }

  // The content, or the first malformed number. Throws std::bad_alloc if
  // the memory would have passed the bound.
  std::variant<DataFile, NumberError> Finish() && {
    if (over_) throw std::bad_alloc();
    if (error_) return std::move(*error_);
    return std::move(data_);
  }

 private:
  void Line(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      NodeLine(line, colon);
    } else if (line.find(',') != std::string_view::npos) {
      PathLine(line);
    }
    ++lines_;
  }

  void NodeLine(std::string_view line, std::size_t colon) {
    // Exactly the room the line needs, counted before it is taken.
    const std::size_t count = Pieces(NeighborField(line, colon), ',');
    if (!Afford(data_.nodes.BytesAfterReserve(1, count) -
                data_.nodes.capacity_bytes())) {
      return;
    }
    data_.nodes.Reserve(1, count);
    if (auto bad = ReadNode(line, colon, data_.nodes)) Fail(line, *bad);
  }

  // The line is read into a path of its own, which replaces the main path
  // only once the whole line is read; the old path's memory serves the
  // next path line.
  void PathLine(std::string_view line) {
    const std::size_t count = Pieces(line, ',');
    read_path_.clear();
    // A growth holds the old and the new memory at once.
    const std::size_t growth =
        count > read_path_.capacity() ? count * sizeof(std::uint64_t) : 0;
    if (!Afford(growth)) return;
    read_path_.reserve(count);
    Path& path = read_path_;
    if (auto bad = ReadList(
            line, [&path](std::uint64_t value) { path.push_back(value); })) {
      return Fail(line, *bad);
    }
    std::swap(data_.path, read_path_);
  }

  void Fail(std::string_view line, const BadPiece& bad) {
    error_ = Locate(line, bad);
    error_->line += lines_;
    LetGo();
  }

  // Whether `more` bytes beyond what is held now stay within the bound;
  // if not, the reading ends.
  bool Afford(std::size_t more) {
    const std::size_t held =
        held_ + data_.nodes.capacity_bytes() +
        (data_.path.capacity() + read_path_.capacity()) * sizeof(std::uint64_t);
    if (held <= most_bytes_ && more <= most_bytes_ - held) return true;
    over_ = true;
    LetGo();
    return false;
  }

  void LetGo() {
    data_ = DataFile();
    read_path_ = Path();
  }

  std::size_t most_bytes_;
  std::size_t held_ = 0;
  DataFile data_;
  Path read_path_;
  std::uint64_t lines_ = 0;  // lines read before the present one
  std::optional<NumberError> error_;
  bool over_ = false;
};

// What the data file gives when it cannot be read as UTF-8 text.
std::variant<DataFile, NumberError> NotOk() { return ParseDataText(kNotOk); }

// The file's bytes not yet read as lines: the start of a line whose end has
// not arrived, and what the last read brought after it.
class Pending {
 public:
  // Room for the first read: the whole of a small file and one byte to see
  // its end by, else one piece.
  Pending(std::optional<std::size_t> known_size, Reader& reader)
      : reader_(reader) {
    const std::size_t first =
        known_size && *known_size < kPieceBytes ? *known_size + 1 : kPieceBytes;
    // Taken even beyond the bound, which then ends the reading: the rest of
    // the file is still to be read through it.
    (void)reader_.Hold(first);
    bytes_.Reserve(first);
  }

  // Where the next read may write, and how much: none when a line needs
  // more room than the bound leaves, which ends the reading.
  char* end() { return bytes_.data() + bytes_.size(); }
  std::size_t room() {
    if (bytes_.size() == bytes_.capacity() && !reader_.done()) Grow();
    return bytes_.capacity() - bytes_.size();
  }
  std::string_view Arrived(std::size_t bytes) {
    bytes_.SetSize(bytes_.size() + bytes);
    return {bytes_.data(), bytes_.size()};
  }
  // The first `bytes` have been read as lines, or are let go.
  void Take(std::size_t bytes) {
    const std::size_t rest = bytes_.size() - bytes;
    std::memmove(bytes_.data(), bytes_.data() + bytes, rest);
    bytes_.SetSize(rest);
  }

 private:
  // A line longer than the room so far: more room, counted first.
  void Grow() {
    const std::size_t capacity = bytes_.CapacityFor(bytes_.capacity());
    if (reader_.Hold(capacity)) bytes_.Reserve(bytes_.capacity());
  }

  Reader& reader_;
  support::PageArray<char> bytes_;
};

// The bytes a read may still bring before the file passes `most_bytes`,
// and one more to see that it has.
std::size_t LeftToRead(std::uint64_t read, std::size_t most_bytes) {
  const std::size_t left = most_bytes - read;
  return left < std::numeric_limits<std::size_t>::max() ? left + 1 : left;
}

}  // namespace

NodeList::NodeList(std::initializer_list<Literal> nodes) {
  for (const Literal& node : nodes) push_back(node);
}

void NodeList::push_back(std::uint64_t id,
                         std::span<const std::uint64_t> neighbors) {
  neighbors_.Append(neighbors);
  AddNode(id);
}

std::size_t NodeList::BytesAfterReserve(std::size_t nodes,
                                        std::size_t neighbors) const {
  return entries_.CapacityFor(nodes) * sizeof(Entry) +
         neighbors_.CapacityFor(neighbors) * sizeof(std::uint64_t);
}

void NodeList::Reserve(std::size_t nodes, std::size_t neighbors) {
  entries_.Reserve(nodes);
  neighbors_.Reserve(neighbors);
}

bool operator==(const NodeList& a, const NodeList& b) {
  return std::ranges::equal(a, b);
}

std::string readFileString(const std::string& file_path) {
  support::FileBytes file;
  return std::string(
      ReadText(file_path, std::numeric_limits<std::size_t>::max(), file)
          .value_or(kNotOk));
}

std::optional<NumberError> extractNodeFromData(std::string_view line,
                                               NodeList& nodes) {
  if (const auto bad = ReadNode(line, line.find(':'), nodes)) {
    return Locate(line, *bad);
  }
  return std::nullopt;
}

std::variant<Path, NumberError> extractPathFromData(std::string_view line) {
  Path path;
  if (const auto bad = ReadList(
          line, [&path](std::uint64_t value) { path.push_back(value); })) {
    return Locate(line, *bad);
  }
  return path;
}

std::variant<DataFile, NumberError> ParseDataText(std::string_view text) {
  Reader reader(std::numeric_limits<std::size_t>::max());
  reader.LastLine(text.substr(reader.WholeLines(text)));
  return std::move(reader).Finish();
}

// Reads the file piece by piece, never holding it whole. Whether it is
// UTF-8 text is known only at its end, and a file that is not reads as
// "not ok" whatever its lines hold, so a malformed number or a graph too
// large for the bound only ends the parsing: the rest is still read and
// checked before the outcome is given.
std::variant<DataFile, NumberError> extractListData(
    const std::string& file_path, std::size_t most_bytes) {
  const support::FileDescriptor file(
      open(file_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return NotOk();
  const auto known_size = support::KnownSize(file.get());
  if (known_size && *known_size > most_bytes) throw std::bad_alloc();
  Reader reader(most_bytes);
  Pending pending(known_size, reader);
  support::Utf8Check check;
  std::uint64_t read_so_far = 0;
  for (;;) {
    if (read_so_far > most_bytes) throw std::bad_alloc();
    if (reader.done()) {
      // Only whether the rest is UTF-8 text matters now.
      const std::size_t checked = check.whole();
      pending.Take(checked);
      check.Drop(checked);
    }
    const std::size_t room =
        std::min(pending.room(), LeftToRead(read_so_far, most_bytes));
    if (room == 0) continue;
    const ssize_t got = read(file.get(), pending.end(), room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return NotOk();
    }
    const std::string_view text =
        pending.Arrived(static_cast<std::size_t>(got));
    if (got == 0) {
      if (!check.Complete(text)) return NotOk();
      reader.LastLine(text);
      return std::move(reader).Finish();
    }
    read_so_far += static_cast<std::uint64_t>(got);
    if (!check.Extend(text)) return NotOk();
    if (!reader.done()) {
      const std::size_t taken = reader.WholeLines(text);
      pending.Take(taken);
      check.Drop(taken);
    }
  }
}

}  // namespace graph
