// Loaded with LD_PRELOAD, fails chosen allocations the way a full machine
// would: malloc, calloc and realloc give null, the aligned forms ENOMEM, an
// anonymous mapping MAP_FAILED. The C++ runtime's operator new goes through
// malloc, so it throws std::bad_alloc there.
//
// Counted are the allocations made after this library was set up, in the
// order they are asked for; of one size only when ALLOC_FAIL_SIZE gives it.
//   ALLOC_FAIL_AT=k          the k-th counted allocation fails (from 1)
//   ALLOC_FAIL_FROM=k        the k-th and every later one fail
//   ALLOC_FAIL_SIZE=n        count only allocations of n bytes; alone, every
//                            one of them fails
//   ALLOC_FAIL_FROM_BYTES=n  from the first allocation of n bytes or more
//                            on, every allocation fails, that one included
//   ALLOC_COUNT_FILE=path    at exit, the number of counted allocations is
//                            written there, for a sweep to choose its points
//   ALLOC_SPARE=a,b          allocations asked for by code of a shared
//                            library whose file name holds one of these
//                            words are neither counted nor failed: the
//                            libraries whose own failures are not the
//                            project's to mend
//   ALLOC_TRACE=1            each counted allocation's number, size and
//                            caller go to standard error, and the stack of
//                            the one ALLOC_FAIL_AT fails
//
// Nothing here allocates: the real allocator is glibc's own entry points,
// and the settings are read with getenv and parsed by hand.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

using MmapFunction = void* (*)(void*, size_t, int, int, int, off_t);
using MremapFunction = void* (*)(void*, size_t, size_t, int, ...);

constexpr std::uint64_t kNever = UINT64_MAX;

struct Settings {
  bool ready = false;
  std::uint64_t fail_at = kNever;
  std::uint64_t fail_from = kNever;
  std::uint64_t size = kNever;
  std::uint64_t from_bytes = kNever;
  const char* count_file = nullptr;
  const char* spare = nullptr;
  bool trace = false;
  std::uint64_t counted = 0;
  bool latched = false;
  MmapFunction mmap = nullptr;
  MremapFunction mremap = nullptr;
};

Settings settings;

std::uint64_t Number(const char* name) {
  const char* text = getenv(name);
  if (text == nullptr || *text == '\0') return kNever;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<std::uint64_t>(*text - '0');
  }
  return value;
}

// Whether `words` (comma-separated) has one that `name` holds.
bool HoldsOneOf(const char* name, const char* words) {
  while (*words != '\0') {
    const char* end = words;
    while (*end != '\0' && *end != ',') ++end;
    const auto length = static_cast<std::size_t>(end - words);
    for (const char* at = name; length > 0 && *at != '\0'; ++at) {
      std::size_t same = 0;
      while (same < length && at[same] == words[same]) ++same;
      if (same == length) return true;
    }
    words = *end == ',' ? end + 1 : end;
  }
  return false;
}

void PutNumber(std::uint64_t value, char*& out) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
}

void Trace(std::uint64_t number, std::size_t bytes, const char* caller) {
  char line[512];
  char* out = line;
  PutNumber(number, out);
  *out++ = ' ';
  PutNumber(bytes, out);
  *out++ = ' ';
  for (const char* c = caller; *c != '\0' && out < line + sizeof line - 1;) {
    *out++ = *c++;
  }
  *out++ = '\n';
  const ssize_t wrote = write(2, line, static_cast<std::size_t>(out - line));
  static_cast<void>(wrote);  // a trace line lost only thins the trace
}

// The file name of the object that holds `address`.
const char* LibraryOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
    return info.dli_fname;
  }
  return "?";
}

// Whether the allocation of `bytes` that `caller` asks for now is to fail.
bool Fails(std::size_t bytes, const void* caller) {
  if (!settings.ready) return false;
  const char* from = "?";
  if (settings.spare != nullptr || settings.trace) {
    from = LibraryOf(caller);
    // The C library allocates for what it was asked to do (strdup, fopen,
    // opendir): what counts is who asked it.
    if (HoldsOneOf(from, "libc.so")) {
      void* frames[4];
      const int depth = backtrace(frames, 4);
      for (int i = 1; i < depth; ++i) {
        const char* library = LibraryOf(frames[i]);
        if (!HoldsOneOf(library, "libc.so,alloc_fail")) {
          from = library;
          break;
        }
      }
    }
    if (settings.spare != nullptr && HoldsOneOf(from, settings.spare)) {
      return false;
    }
  }
  if (settings.trace) Trace(settings.counted + 1, bytes, from);
  if (settings.latched) return true;
  if (bytes >= settings.from_bytes) {
    settings.latched = true;
    return true;
  }
  if (settings.size != kNever && bytes != settings.size) return false;
  const std::uint64_t number = ++settings.counted;
  if (number == settings.fail_at) {
    if (settings.trace) {
      void* frames[16];
      backtrace_symbols_fd(frames, backtrace(frames, 16), 2);
    }
    return true;
  }
  if (number >= settings.fail_from) return true;
  return settings.size != kNever && settings.fail_at == kNever &&
         settings.fail_from == kNever;
}

__attribute__((constructor)) void SetUp() {
  settings.fail_at = Number("ALLOC_FAIL_AT");
  settings.fail_from = Number("ALLOC_FAIL_FROM");
  settings.size = Number("ALLOC_FAIL_SIZE");
  settings.from_bytes = Number("ALLOC_FAIL_FROM_BYTES");
  settings.count_file = getenv("ALLOC_COUNT_FILE");
  settings.spare = getenv("ALLOC_SPARE");
  settings.trace = getenv("ALLOC_TRACE") != nullptr;
  settings.mmap = reinterpret_cast<MmapFunction>(dlsym(RTLD_NEXT, "mmap"));
  settings.mremap =
      reinterpret_cast<MremapFunction>(dlsym(RTLD_NEXT, "mremap"));
  // The first backtrace loads the unwinder, which allocates; later ones
  // do not.
  void* frames[4];
  static_cast<void>(backtrace(frames, 4));
  settings.ready = true;
}

__attribute__((destructor)) void WriteCount() {
  if (settings.count_file == nullptr) return;
  char text[24];
  char* end = text;
  PutNumber(settings.counted, end);
  const int fd = open(settings.count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const ssize_t wrote = write(fd, text, static_cast<std::size_t>(end - text));
  static_cast<void>(wrote);  // a count that did not arrive fails the sweep
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  if (Fails(size, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (Fails(count * size, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (Fails(size, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(block, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (Fails(size, __builtin_return_address(0))) return ENOMEM;
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (Fails(size, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  return aligned_alloc(alignment, size);
}

// Only anonymous mappings are memory asked for; a file mapped (a font
// cache) is not.
void* mmap(void* address, size_t length, int protection, int flags, int fd,
           off_t offset) {
  if ((flags & MAP_ANONYMOUS) != 0 &&
      Fails(length, __builtin_return_address(0))) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  if (settings.mmap == nullptr) {
    settings.mmap = reinterpret_cast<MmapFunction>(dlsym(RTLD_NEXT, "mmap"));
  }
  return settings.mmap(address, length, protection, flags, fd, offset);
}

void* mremap(void* old_address, size_t old_size, size_t new_size, int flags,
             ...) {
  void* new_address = nullptr;
  if ((flags & MREMAP_FIXED) != 0) {
    va_list rest;
    va_start(rest, flags);
    new_address = va_arg(rest, void*);
    va_end(rest);
  }
  if (new_size > old_size && Fails(new_size, __builtin_return_address(0))) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  if (settings.mremap == nullptr) {
    settings.mremap =
        reinterpret_cast<MremapFunction>(dlsym(RTLD_NEXT, "mremap"));
  }
  return settings.mremap(old_address, old_size, new_size, flags, new_address);
}

}  // extern "C"
