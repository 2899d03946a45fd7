#include "text/face.h"

#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "support/file_descriptor.h"
#include "text/kern.h"

namespace text {

// A font file open for reading at any offset, and the stream record through
// which FreeType reads it. FreeType keeps the record's address for as long as
// a face opened through it lives, so the record never moves. Reads go
// through pread rather than a mapping: a mapped file that shrinks under the
// face (a package upgrade rewriting it in place) kills the process with
// SIGBUS at the first page past its new end, while a read only comes back
// short.
class FontFile {
 public:
  // Failures: Io with the system's error when the file cannot be opened or
  // is not a regular file, UnknownFormat when it is empty.
  [[nodiscard]] static std::variant<std::unique_ptr<FontFile>, LoadError> Open(
      const std::string& path);

  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  // A fresh stream record at the file's start for one FT_Open_Face.
  [[nodiscard]] FT_Stream Rewound();
  // The whole file as it is now, read from its start to its end.
  [[nodiscard]] std::variant<FaceBytes, LoadError> ReadAll();
  // The system error of the last read that failed, if any did.
  [[nodiscard]] std::optional<std::error_code> read_error() const {
    if (read_errno_ == 0) return std::nullopt;
    return std::error_code(read_errno_, std::generic_category());
  }

 private:
  FontFile(support::FileDescriptor fd, const struct stat& status)
      : fd_(std::move(fd)), status_(status) {}

  // FreeType's read callback: `count` bytes at `offset`, returning how many
  // were read; a `count` of 0 asks whether `offset` may be sought to, and
  // then 0 means yes.
  static unsigned long ReadAt(FT_Stream stream, unsigned long offset,
                              unsigned char* buffer, unsigned long count);
  // Reads up to `count` bytes at `offset` from the file itself; fewer where
  // the file ends or fails.
  unsigned long ReadFile(unsigned long offset, unsigned char* buffer,
                         unsigned long count);

  support::FileDescriptor fd_;
  struct stat status_;
  FT_StreamRec stream_{};
  int read_errno_ = 0;
};

namespace {

LoadError ReadFailure(const std::error_code& error) {
  return {LoadError::Kind::kIo, "Io(" + error.message() + ")"};
}

LoadError LastReadFailure() {
  return ReadFailure(std::error_code(errno, std::generic_category()));
}

// FreeType's error codes do not tell a file of no known format from a face
// index beyond the file's faces (tiny files fail with stream errors), so the
// file's faces are counted apart.
// `args` gives the face's bytes: a stream over `file`, or memory.
LoadError OpenFailure(FT_Library library, const FT_Open_Args& args,
                      const FontFile& file, int index) {
  using Kind = LoadError::Kind;
  FT_Face probe = nullptr;
  const FT_Error error = FT_Open_Face(library, &args, -1, &probe);
  ThrowIfOutOfMemory(error);
  if (const auto read_error = file.read_error())
    return ReadFailure(*read_error);
  if (error != 0) {
    if (error == FT_Err_Unknown_File_Format) {
      return {Kind::kUnknownFormat, "UnknownFormat"};
    }
    return {Kind::kParse, "Parse"};
  }
  const FtFacePtr owner(probe);
  // The high half of a Fontconfig index names an instance of a variable font.
  const long face_number = index & 0xFFFF;
  if (index < 0 || face_number >= probe->num_faces) {
    return {Kind::kNoSuchFontInCollection, "NoSuchFontInCollection"};
  }
  return {Kind::kParse, "Parse"};
}

// Whether FreeType could have parsed the face's 'OS/2' table from its bytes.
// FreeType reads 78 bytes of fields from the table's start, more for later
// versions (86 from version 1, 96 from 2, 100 from 5), and marks a table it
// cannot read, or one of version 0xFFFF, as absent. The same reads go
// into a buffer of ours, which asks FreeType for no memory.
bool Os2TableReadable(FT_Face face) {
  std::array<FT_Byte, 100> fields{};
  auto read = [&](FT_ULong length) {
    const FT_Error error =
        FT_Load_Sfnt_Table(face, TTAG_OS2, 0, fields.data(), &length);
    ThrowIfOutOfMemory(error);
    return error == 0;
  };
  if (!read(78)) return false;
  const unsigned version = unsigned{fields[0]} << 8 | fields[1];
  if (version == 0xFFFF) return false;
  if (version >= 5) return read(100);
  if (version >= 2) return read(96);
  if (version >= 1) return read(86);
  return true;
}

FaceTraits ReadTraits(FT_Face face) {
  FaceTraits traits;
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) traits.slant = Slant::kItalic;
  const auto* os2 =
      static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 == nullptr) {
    // FreeType leaves out an 'OS/2' table whose loading ran out of memory
    // as if the face had none, which would count it as weight 400 and
    // normal width and so choose another face.
    if (Os2TableReadable(face)) throw std::bad_alloc();
    return traits;
  }
  if (os2->version == 0xFFFF) return traits;
  traits.width = WidthFromClass(os2->usWidthClass);
  constexpr unsigned kObliqueBit = 1u << 9;
  if (os2->fsSelection & kObliqueBit) traits.slant = Slant::kOblique;
  traits.weight = static_cast<float>(os2->usWeightClass);
  return traits;
}

// Squares beyond this size would be huge and serve no text of the picture.
constexpr int kMaxSquareSize = 1024;

// Coverage of one bitmap pixel, 0..255.
std::uint8_t PixelCoverage(const FT_Bitmap& bitmap, const unsigned char* row,
                           int column) {
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
    const unsigned bit = 0x80u >> (column % 8);
    return (row[column / 8] & bit) != 0 ? 255 : 0;
  }
  const unsigned value = row[column];
  if (bitmap.num_grays == 256 || bitmap.num_grays < 2) {
    return static_cast<std::uint8_t>(value);
  }
  const unsigned top = static_cast<unsigned>(bitmap.num_grays - 1);
  return static_cast<std::uint8_t>(std::min(value, top) * 255u / top);
}

// Copies the slot's bitmap into the square with the bitmap's top-left corner
// at (left, -top) from the square's top-left, dropping what falls outside.
void CopyBitmap(const FT_GlyphSlot slot, RenderedGlyph& glyph, int size) {
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.buffer == nullptr) return;
  const int rows = static_cast<int>(bitmap.rows);
  const int width = static_cast<int>(bitmap.width);
  // A negative pitch stores rows bottom-up from the start of the buffer.
  const unsigned char* top_row = bitmap.buffer;
  if (bitmap.pitch < 0) top_row -= std::ptrdiff_t{bitmap.pitch} * (rows - 1);
  const int x0 = slot->bitmap_left;
  const int y0 = -slot->bitmap_top;
  const int first_column = std::max(0, -x0);
  const int end_column = std::min(width, size - x0);
  for (int r = std::max(0, -y0); r < rows && y0 + r < size; ++r) {
    const unsigned char* row = top_row + std::ptrdiff_t{bitmap.pitch} * r;
    const int out_row = (y0 + r) * size + x0;
    for (int c = first_column; c < end_column; ++c) {
      const std::uint8_t value = PixelCoverage(bitmap, row, c);
      glyph.coverage[static_cast<std::size_t>(out_row + c)] = value;
      if (value != 0) glyph.blank = false;
    }
  }
}

// Opens face `index` from `args`, which reads `file` or bytes read from it.
// A stream must be rewound before each FT_Open_Face.
// REQUIRES: the bytes outlive the face.
std::variant<FtFacePtr, LoadError> OpenFace(FT_Library library,
                                            FT_Open_Args args, FontFile& file,
                                            int index) {
  const bool stream = (args.flags & FT_OPEN_STREAM) != 0;
  if (stream) args.stream = file.Rewound();
  FT_Face face = nullptr;
  if (const FT_Error opened = FT_Open_Face(library, &args, index, &face);
      opened != 0) {
    ThrowIfOutOfMemory(opened);
    if (const auto error = file.read_error()) return ReadFailure(*error);
    // FreeType offers the bytes to each of its drivers in turn and reports
    // the last refusal: memory that ran out in the driver of the face's own
    // format reads as an unknown format. A second try tells a file that
    // fails from a failure that has passed.
    if (stream) args.stream = file.Rewound();
    const FT_Error again = FT_Open_Face(library, &args, index, &face);
    if (again == 0) return FtFacePtr(face);
    ThrowIfOutOfMemory(again);
    if (const auto error = file.read_error()) return ReadFailure(*error);
    if (stream) args.stream = file.Rewound();
    return OpenFailure(library, args, file, index);
  }
  return FtFacePtr(face);
}

}  // namespace

std::variant<std::unique_ptr<FontFile>, LoadError> FontFile::Open(
    const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; with it, the open returns and the type check turns it away.
  support::FileDescriptor fd(
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return LastReadFailure();
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return LastReadFailure();
  if (S_ISDIR(status.st_mode)) {
    return ReadFailure(std::make_error_code(std::errc::is_a_directory));
  }
  if (!S_ISREG(status.st_mode)) {
    return LoadError{LoadError::Kind::kIo, "Io(Not a regular file)"};
  }
  if (status.st_size <= 0) {
    return LoadError{LoadError::Kind::kUnknownFormat, "UnknownFormat"};
  }
  return std::unique_ptr<FontFile>(new FontFile(std::move(fd), status));
}

std::variant<FaceBytes, LoadError> FontFile::ReadAll() {
  // Not zeroed first: the read writes every byte that is kept, and zeroing
  // 1.4 MB of faces was 3.7 % of the example's instructions (callgrind).
  const auto size = static_cast<std::size_t>(status_.st_size);
  FaceBytes bytes{std::make_unique_for_overwrite<FT_Byte[]>(size), 0};
  const unsigned long got = ReadFile(0, bytes.data.get(), size);
  if (const auto error = read_error()) return ReadFailure(*error);
  // A file cut short since it was opened is read as it now is: its bytes
  // then either open as a face or fail to.
  bytes.size = got;
  if (bytes.size == 0) {
    return LoadError{LoadError::Kind::kUnknownFormat, "UnknownFormat"};
  }
  return bytes;
}

FT_Stream FontFile::Rewound() {
  stream_ = FT_StreamRec{};
  stream_.size = static_cast<unsigned long>(status_.st_size);
  stream_.descriptor.pointer = this;
  stream_.read = &FontFile::ReadAt;
  return &stream_;
}

// Each read is a system call of its own: listing a family's nine faces
// makes about 400. A cache of a few pages of the file in front of them (100
// calls) made the example's whole run 3 to 4 % faster (paired medians of 40
// runs), short of the 5 % a shortcut must win to be kept.
unsigned long FontFile::ReadAt(FT_Stream stream, unsigned long offset,
                               unsigned char* buffer, unsigned long count) {
  auto& file = *static_cast<FontFile*>(stream->descriptor.pointer);
  if (count == 0) return offset <= stream->size ? 0 : 1;
  return file.ReadFile(offset, buffer, count);
}

unsigned long FontFile::ReadFile(unsigned long offset, unsigned char* buffer,
                                 unsigned long count) {
  unsigned long done = 0;
  while (done < count) {
    const ssize_t got = pread(fd_.get(), buffer + done, count - done,
                              static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<unsigned long>(got);
    } else if (got == 0) {
      break;  // the file ended early: it shrank since it was opened
    } else if (errno != EINTR) {
      read_errno_ = errno;
      break;
    }
  }
  return done;
}

std::variant<FaceTraits, LoadError> ReadFaceTraits(FT_Library library,
                                                   const std::string& path,
                                                   int index) {
  auto file = FontFile::Open(path);
  if (auto* error = std::get_if<LoadError>(&file)) return std::move(*error);
  FontFile& open = *std::get<std::unique_ptr<FontFile>>(file);
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  auto face = OpenFace(library, args, open, index);
  if (auto* error = std::get_if<LoadError>(&face)) return std::move(*error);
  return ReadTraits(std::get<FtFacePtr>(face).get());
}

std::variant<std::unique_ptr<Face>, LoadError> Face::Open(
    FT_Library library, const std::string& path, int index) {
  auto file = FontFile::Open(path);
  if (auto* error = std::get_if<LoadError>(&file)) return std::move(*error);
  FontFile& open = *std::get<std::unique_ptr<FontFile>>(file);
  auto bytes = open.ReadAll();
  if (auto* error = std::get_if<LoadError>(&bytes)) return std::move(*error);
  std::unique_ptr<Face> face(new Face());
  face->bytes_ = std::move(std::get<FaceBytes>(bytes));
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = face->bytes_.data.get();
  args.memory_size = static_cast<FT_Long>(face->bytes_.size);
  auto opened = OpenFace(library, args, open, index);
  if (auto* error = std::get_if<LoadError>(&opened)) return std::move(*error);
  face->face_ = std::move(std::get<FtFacePtr>(opened));
  face->traits_ = ReadTraits(face->face_.get());
  face->ascii_glyphs_.fill(kUnknown);
  return face;
}

Face::~Face() = default;

std::uint32_t Face::GlyphFor(char32_t c) {
  std::uint32_t* cached = nullptr;
  if (c < ascii_glyphs_.size()) {
    cached = &ascii_glyphs_[c];
  } else {
    cached = &other_glyphs_.try_emplace(c, kUnknown).first->second;
  }
  if (*cached == kUnknown) {
    FT_UInt glyph = FT_Get_Char_Index(face_.get(), c);
    if (glyph == 0) glyph = FT_Get_Char_Index(face_.get(), 0xFFFD);
    *cached = glyph;
  }
  return *cached;
}

int Face::KerningUnits(std::uint32_t left, std::uint32_t right) {
  if (!kern_loaded_) {
    // Marked loaded only once it is: memory that ran out part way leaves it
    // to be loaded again, never as a face without kerning.
    FT_ULong length = 0;
    const FT_Error sized =
        FT_Load_Sfnt_Table(face_.get(), TTAG_kern, 0, nullptr, &length);
    ThrowIfOutOfMemory(sized);
    if (sized == 0) {
      kern_.resize(length);
      const FT_Error loaded =
          FT_Load_Sfnt_Table(face_.get(), TTAG_kern, 0, kern_.data(), &length);
      ThrowIfOutOfMemory(loaded);
      if (loaded != 0) kern_.clear();
    }
    kern_loaded_ = true;
  }
  if (kern_.empty() || left > UINT16_MAX || right > UINT16_MAX) return 0;
  constexpr std::size_t kSlots = 4096;
  if (kerning_slots_.empty()) kerning_slots_.resize(kSlots);
  const std::uint32_t pair = (left << 16) | right;
  // A multiplicative hash (2^32 over the golden ratio): the pairs of one
  // line differ in their low bits, which the product spreads to the high
  // bits taken here.
  KerningSlot& slot = kerning_slots_[(pair * 2654435761u >> 20) % kSlots];
  if (!slot.filled || slot.pair != pair) {
    slot.pair = pair;
    slot.units = FindKerning(kern_, static_cast<std::uint16_t>(left),
                             static_cast<std::uint16_t>(right))
                     .value_or(0);
    slot.filled = true;
  }
  return slot.units;
}

int Face::AdvanceUnits(std::uint32_t glyph) {
  if (glyph >= advances_.size()) {
    // Glyph indices stay below the face's glyph count; anything else is
    // looked up each time rather than growing the table.
    const auto count = static_cast<std::uint32_t>(face_->num_glyphs);
    if (glyph >= count) {
      FT_Fixed advance = 0;
      ThrowIfOutOfMemory(
          FT_Get_Advance(face_.get(), glyph, FT_LOAD_NO_SCALE, &advance));
      return static_cast<int>(advance);
    }
    advances_.resize(count, kUnknownAdvance);
  }
  int& cached = advances_[glyph];
  if (cached == kUnknownAdvance) {
    FT_Fixed advance = 0;
    const FT_Error error =
        FT_Get_Advance(face_.get(), glyph, FT_LOAD_NO_SCALE, &advance);
    ThrowIfOutOfMemory(error);
    cached = error == 0 ? static_cast<int>(advance) : 0;
  }
  return cached;
}

int Face::UnitsPerEm() const { return face_->units_per_EM; }

const RenderedGlyph& Face::Render(std::uint32_t glyph,
                                  const SizeMetrics& metrics) {
  const RenderKey key{metrics.char_size, metrics.origin_drop,
                      metrics.square_size};
  auto by_key =
      std::find_if(rendered_.begin(), rendered_.end(),
                   [&](const auto& entry) { return entry.first == key; });
  if (by_key == rendered_.end()) {
    rendered_.emplace_back(key, std::vector<std::unique_ptr<RenderedGlyph>>());
    by_key = std::prev(rendered_.end());
  }
  auto& squares = by_key->second;
  if (glyph >= static_cast<std::uint32_t>(face_->num_glyphs)) return no_glyph_;
  if (glyph >= squares.size()) squares.resize(std::size_t{glyph} + 1);
  if (!squares[glyph]) {
    squares[glyph] =
        std::make_unique<RenderedGlyph>(RenderUncached(glyph, metrics));
  }
  return *squares[glyph];
}

RenderedGlyph Face::RenderUncached(std::uint32_t glyph,
                                   const SizeMetrics& metrics) {
  RenderedGlyph result;
  const int size = metrics.square_size;
  if (size < 1 || size > kMaxSquareSize) return result;
  FT_Face face = face_.get();
  if (char_size_set_ != metrics.char_size) {
    const FT_Error sized =
        FT_Set_Char_Size(face, metrics.char_size, metrics.char_size, 0, 0);
    ThrowIfOutOfMemory(sized);
    if (sized != 0) return result;
    char_size_set_ = metrics.char_size;
  }
  // FreeType's y axis points up: a negative delta lowers the glyph so that
  // its baseline sits origin_drop below the square's top edge.
  FT_Matrix identity = {0x10000L, 0, 0, 0x10000L};
  FT_Vector delta = {0, -metrics.origin_drop};
  FT_Set_Transform(face, &identity, &delta);
  const FT_Error loaded =
      FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
  ThrowIfOutOfMemory(loaded);
  if (loaded != 0 || face->glyph->format != FT_GLYPH_FORMAT_BITMAP) {
    return result;
  }
  const unsigned char mode = face->glyph->bitmap.pixel_mode;
  if (mode != FT_PIXEL_MODE_GRAY && mode != FT_PIXEL_MODE_MONO) return result;
  result.ok = true;
  result.coverage.assign(static_cast<std::size_t>(size * size), 0);
  CopyBitmap(face->glyph, result, size);
  return result;
}

}  // namespace text
