#pragma once

#include <random>
#include <string>
#include <string_view>

#include "tests/support/Client.h"

namespace Oxelkiv::test {

/// Seeded, bounded garbage: the same seed gives the same texts and values.
class Garbage {
public:
    explicit Garbage(uint32_t seed) : m_random(seed) {}

    int below(int limit) { return static_cast<int>(m_random() % static_cast<uint32_t>(limit)); }

    /// Up to `length` bytes of any value.
    std::string bytes(int length) {
        std::string text(below(length + 1), '\0');
        for (char& c : text) c = static_cast<char>(below(256));
        return text;
    }

    /// Up to `length` characters of `alphabet`.
    std::string from(std::string_view alphabet, int length) {
        std::string text(below(length + 1), '\0');
        for (char& c : text) c = alphabet[below(alphabet.size())];
        return text;
    }

    /// The same, as words of `vocabulary` joined by blanks.
    std::string words(const std::vector<std::string>& vocabulary, int count) {
        std::string text;
        for (int n = below(count + 1); n > 0; --n)
            text += (text.empty() ? "" : " ") + vocabulary[below(vocabulary.size())];
        return text;
    }

    /// Replaces, inserts or drops a few bytes of `text`.
    std::string damaged(std::string text) {
        for (int n = 1 + below(4); n > 0; --n) {
            const size_t at = text.empty() ? 0 : below(text.size());
            switch (below(3)) {
                case 0:
                    if (!text.empty()) text[at] = static_cast<char>(below(256));
                    break;
                case 1: text.insert(at, 1, static_cast<char>(below(256))); break;
                default: text.erase(at, 1 + below(4));
            }
        }
        return text;
    }

    /// A JSON value of any kind, nested at most `depth` deep, whose objects have keys of `keys` or made up ones.
    Json json(int depth, const std::vector<std::string>& keys = {}) {
        switch (below(depth > 0 ? 8 : 5)) {
            case 0: return nullptr;
            case 1: return below(2) == 0;
            case 2: return static_cast<int64_t>(m_random()) * (below(2) ? 1 : -1) >> below(40);
            case 3: return below(1000) / 7.0;
            case 4: return from("abc/=' \\\"%;-0123456789", 12);
            case 5: {
                Json array = Json::array();
                for (int n = below(4); n > 0; --n) array.push_back(json(depth - 1, keys));
                return array;
            }
            default: {
                Json object = Json::object();
                for (int n = below(4); n > 0; --n) {
                    const std::string key = !keys.empty() && below(2) ? keys[below(keys.size())] : from("abcxyz", 6);
                    object[key] = json(depth - 1, keys);
                }
                return object;
            }
        }
    }

private:
    std::mt19937 m_random;
};

}  // namespace Oxelkiv::test
