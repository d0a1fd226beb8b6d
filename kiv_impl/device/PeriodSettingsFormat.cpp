#include "kiv_impl/device/PeriodSettingsFormat.h"

#include "kiv_impl/core/Conversion.h"

// omniORB's own streams are not used: they write in the machine's byte order and leave heap bytes in the padding.

namespace Oxelkiv {
namespace {

constexpr size_t kNumberSize = 4;
constexpr size_t kBitsPerByte = 8;

size_t aligned(size_t offset) {
    return (offset + kNumberSize - 1) / kNumberSize * kNumberSize;
}

/// Appends values in the stored form.
class Writer {
public:
    void write(int32_t number) {
        m_bytes.resize(aligned(m_bytes.size()));
        for (size_t i = 0; i < kNumberSize; ++i) {
            m_bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(number) >> (i * kBitsPerByte)));
        }
    }

    void write(const std::string& text) {
        write(static_cast<int32_t>(text.size() + 1));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
    }

    template <class Element>
    void write(const std::vector<Element>& list) {
        write(static_cast<int32_t>(list.size()));
        for (const Element& element : list) write(element);
    }

    template <class Record, class Mirrored = typename Record::Mirrored>
    void write(const Record& record) {
        Fields<Mirrored>::visit([this](const char*, const auto& field) { this->write(field); }, record);
    }

    std::vector<unsigned char> take() { return std::move(m_bytes); }

private:
    std::vector<unsigned char> m_bytes;
};

/// After the first thing that does not fit, every read does nothing.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes) : m_bytes(bytes) {}

    void read(int32_t& number) {
        take(aligned(m_offset) - m_offset);
        uint32_t value = 0;
        size_t shift = 0;
        for (const unsigned char byte : take(kNumberSize)) {
            value |= uint32_t{byte} << shift;
            shift += kBitsPerByte;
        }
        number = static_cast<int32_t>(value);
    }

    void read(std::string& text) {
        const auto bytes = take(readSize());
        m_damaged = bytes.empty() || bytes.back() != 0;
        if (!m_damaged) text.assign(bytes.begin(), bytes.end() - 1);
    }

    /// The count is not trusted: the list grows only by the elements that are really there.
    template <class Element>
    void read(std::vector<Element>& list) {
        for (size_t left = readSize(); left > 0 && !m_damaged; --left) read(list.emplace_back());
    }

    template <class Record, class Mirrored = typename Record::Mirrored>
    void read(Record& record) {
        Fields<Mirrored>::visit([this](const char*, auto& field) { this->read(field); }, record);
    }

    bool hasReadAll() const { return !m_damaged && m_offset == m_bytes.size(); }

private:
    size_t readSize() {
        int32_t size = 0;
        read(size);
        return static_cast<uint32_t>(size);
    }

    std::span<const unsigned char> take(size_t count) {
        m_damaged = m_damaged || count > m_bytes.size() - m_offset;
        if (m_damaged) return {};
        m_offset += count;
        return m_bytes.subspan(m_offset - count, count);
    }

    std::span<const unsigned char> m_bytes;
    size_t m_offset = 0;
    bool m_damaged = false;
};

}  // namespace

std::vector<unsigned char> encodeAutoDiscovInfo(const AutoDiscovInfo_C& settings) {
    Writer writer;
    writer.write(settings);
    return writer.take();
}

std::optional<AutoDiscovInfo_C> decodeAutoDiscovInfo(std::span<const unsigned char> bytes) {
    Reader reader(bytes);
    AutoDiscovInfo_C settings;
    reader.read(settings);
    if (!reader.hasReadAll()) return std::nullopt;
    return settings;
}

}  // namespace Oxelkiv
