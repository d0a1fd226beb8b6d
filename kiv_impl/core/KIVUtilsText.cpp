#include <algorithm>
#include <array>
#include <bit>
#include <ctime>
#include <utility>

#include "kiv_impl/core/KIVUtils.h"
#include "platform/api/KIVUtility.h"
#include "platform/os/Clock.h"
#include "platform/timezone/OxelTZone.h"
#include "platform/util/Text.h"

namespace Oxelkiv {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

void appendInList(const auto& items, std::string& sql) {
    const char* separator = "('";
    for (const std::string& item : items) {
        sql.append(std::exchange(separator, "','")).append(KIVUtility::FiltSql(item));
    }
    sql.append(items.empty() ? "(null)" : "')");
}

}  // namespace

void joinToString(const std::vector<int32_t>& numbers, std::string& text, char separator) {
    text = join(numbers, {&separator, 1});
}

void KIVUtils::trimLeft(std::string& text) {
    text.erase(0, text.find_first_not_of(kBlanks));
}

void KIVUtils::trimRight(std::string& text) {
    text.erase(text.find_last_not_of(kBlanks) + 1);
}

void KIVUtils::trimStr(std::string& text) {
    trimLeft(text);
    trimRight(text);
}

std::string KIVUtils::strToLower(std::string_view text) {
    return KIVUtility::strToLower(text);
}

bool KIVUtils::isAllNum(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool KIVUtils::isInt(std::string_view text) {
    return std::to_string(toInt32(trimmed(text))) == trimmed(text);
}

int KIVUtils::IsTextUTF8(const char* bytes, int length) {
    if (bytes == nullptr) {
        return -1;
    }
    int continuations = 0;
    for (int i = 0; i < length; ++i) {
        // 0 leading ones: ASCII; 1: a continuation; 2 to 4: the start of a sequence of that many bytes.
        const int leadingOnes = std::countl_one(static_cast<unsigned char>(bytes[i]));
        if ((leadingOnes == 1) != (continuations > 0) || leadingOnes > 4) {
            return 0;
        }
        continuations = leadingOnes == 1 ? continuations - 1 : std::max(leadingOnes - 1, 0);
    }
    return continuations == 0 ? 1 : 0;
}

void KIVUtils::vecToString(const std::vector<int32_t>& numbers, std::string& text, char separator) {
    joinToString(numbers, text, separator);
}

void KIVUtils::listToString(const std::list<int32_t>& numbers, std::string& text, char separator) {
    text = join(numbers, {&separator, 1});
}

void KIVUtils::listToString(const std::list<std::string>& items, std::string& text, char separator) {
    text = join(items, {&separator, 1});
}

void KIVUtils::getINStringFromSet(const std::set<std::string>& items, std::string& sql) {
    appendInList(items, sql);
}

void KIVUtils::getINStringFromVec(const std::vector<std::string>& items, std::string& sql) {
    appendInList(items, sql);
}

void KIVUtils::strSplit(std::string_view text, std::vector<std::string>& parts, char separator) {
    if (text.empty()) {
        return;
    }
    for (size_t end = 0; (end = text.find(separator)) != std::string_view::npos; text.remove_prefix(end + 1)) {
        parts.emplace_back(text.substr(0, end));
    }
    parts.emplace_back(text);
}

std::string KIVUtils::getConnectString(int32_t first, int32_t second, char separator) {
    return std::to_string(std::min(first, second)) + separator + std::to_string(std::max(first, second));
}

void KIVUtils::getLocalTime(std::string& text, const std::string& format) {
    constexpr size_t kMaxLength = 255;
    const std::tm now = OxelTZone::localTime();
    text = formatText(format, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec)
               .substr(0, kMaxLength);
}

void KIVUtils::getCurrentGMTime(std::string& text, const std::string& format) {
    const std::time_t now = Clock::current().wallTime();
    std::tm utc{};
    std::array<char, 63> buffer{};
    const size_t length =
        gmtime_r(&now, &utc) != nullptr ? std::strftime(buffer.data(), buffer.size(), format.c_str(), &utc) : 0;
    text.assign(buffer.data(), length);
}

bool KIVUtils::isValidTime(std::string_view text) {
    constexpr std::array kLimits = {24, 60, 60};
    std::vector<std::string> parts;
    strSplit(text, parts, ':');
    return std::ranges::equal(parts, kLimits, [](const std::string& part, int limit) {
        const int32_t value = toInt32(part);
        return value >= 0 && value < limit;
    });
}

std::string KIVUtils::getServerTimeZone() {
    return OxelTZone::getServerTZInfo();
}

void KIVUtils::strVec2strSet(const std::vector<std::string>& from, std::set<std::string>& to) {
    to.insert(from.begin(), from.end());
}

void KIVUtils::intVec2intSet(const std::vector<int32_t>& from, std::set<int32_t>& to) {
    to.insert(from.begin(), from.end());
}

void KIVUtils::strSet2strVec(const std::set<std::string>& from, std::vector<std::string>& to) {
    to.insert(to.end(), from.begin(), from.end());
}

void KIVUtils::intSet2intVec(const std::set<int32_t>& from, std::vector<int32_t>& to) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace Oxelkiv
