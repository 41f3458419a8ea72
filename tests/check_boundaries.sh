#!/bin/sh
# The layers' boundaries, checked on what was built:
#   - no source under engine/ or platform/ includes a Qt or FLTK header;
#   - no engine object file references a Qt or FLTK symbol, or calls the
#     operating system itself (file, directory, process, library loading,
#     std::filesystem, file streams): that is platform/'s job;
#   - no platform object file references a Qt or FLTK symbol.
# Usage: check_boundaries.sh SOURCE_DIR ENGINE_LIB PLATFORM_LIB...
# Prints every offending file and symbol; exits 1 when there is one.
set -u
src=$1
engine=$2
shift 2

status=0
fail() {
    echo "boundary: $*"
    status=1
}

# Headers: a Qt class header (<QString>, <QtCore/...>) or FLTK (<FL/...>).
includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^>"]*|FL/[^>"]*)[>"]' \
    "$src/engine" "$src/platform" 2>/dev/null)
[ -n "$includes" ] && fail "Qt or FLTK header included:
$includes"

# Undefined symbols, demangled, one "object: symbol" per line.
undefined() {
    nm -A -u -C "$1" 2>/dev/null | sed -E 's/^[^:]*:([^:]*):[[:space:]]*U[[:space:]]+/\1: /'
}

qt_or_fltk='(^|[^A-Za-z0-9_])(Q[A-Z][A-Za-z0-9]*::|Qt[A-Za-z]*::|qt_[a-z]|Fl_[A-Za-z_]+|fl_[a-z])'

# The C library's calls into the system, by name (with their 64-bit and
# versioned forms), and the C++ library's file and process classes.
syscalls='^(open|openat|creat|read|write|pread|pwrite|readv|writev|close|lseek|dup|dup2|pipe|'\
'stat|lstat|fstat|fstatat|statx|statvfs|__xstat|__lxstat|__fxstat|'\
'mkdir|mkdirat|rmdir|unlink|unlinkat|rename|renameat|link|symlink|readlink|'\
'chmod|fchmod|chown|fchown|lchown|utime|utimes|utimensat|futimens|'\
'opendir|fdopendir|readdir|readdir_r|closedir|scandir|glob|nftw|ftw|'\
'fopen|freopen|fdopen|remove|tmpfile|tmpnam|mkstemp|mkstemps|mkdtemp|'\
'getcwd|chdir|fchdir|access|faccessat|realpath|truncate|ftruncate|fsync|fdatasync|fcntl|ioctl|'\
'dlopen|dlsym|dlclose|dlerror|mmap|munmap|'\
'system|popen|pclose|fork|vfork|execv|execve|execvp|execl|execlp|posix_spawn|posix_spawnp|waitpid|kill)(64)?(@.*)?$'
cxx_os='std::(__cxx11::)?(filesystem::|basic_[io]?fstream|basic_filebuf)'

engine_syms=$(undefined "$engine")
[ -n "$engine_syms" ] || fail "no symbols read from $engine"
bad=$(printf '%s\n' "$engine_syms" | awk -F': ' -v re="$qt_or_fltk" '$2 ~ re')
[ -n "$bad" ] && fail "engine references Qt or FLTK:
$bad"
bad=$(printf '%s\n' "$engine_syms" | awk -F': ' -v re="$syscalls" '$2 ~ re')
[ -n "$bad" ] && fail "engine calls the system outside platform/:
$bad"
bad=$(printf '%s\n' "$engine_syms" | awk -F': ' -v re="$cxx_os" '$2 ~ re')
[ -n "$bad" ] && fail "engine uses the C++ library's file functions (platform/ does that):
$bad"

for lib in "$@"; do
    bad=$(undefined "$lib" | awk -F': ' -v re="$qt_or_fltk" '$2 ~ re')
    [ -n "$bad" ] && fail "$lib references Qt or FLTK:
$bad"
done

[ $status -eq 0 ] && echo "boundaries hold"
exit $status
