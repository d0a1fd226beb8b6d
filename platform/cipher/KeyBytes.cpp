#include "platform/cipher/KeyBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace Oxelkiv {
namespace {

size_t wholePages(size_t size) {
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

}  // namespace

KeyBytes::KeyBytes(size_t size) : m_size(size), m_mapped(wholePages(size == 0 ? 1 : size)) {
    void* pages = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "cannot make room for a key");
    if (::madvise(pages, m_mapped, MADV_DONTDUMP) != 0) {
        const int error = errno;
        ::munmap(pages, m_mapped);
        throw std::system_error(error, std::generic_category(), "cannot keep a key out of core dumps");
    }
    m_bytes = static_cast<unsigned char*>(pages);
}

KeyBytes::~KeyBytes() {
    ::explicit_bzero(m_bytes, m_mapped);
    ::munmap(m_bytes, m_mapped);
}

}  // namespace Oxelkiv
