/*
 * Keeps a registry-style tree of keys and typed values in memory and mirrors it to a text file.
 * The constructor loads the file once; each mutation goes through Changed, which marks the data
 * dirty and saves at once unless a batch is open, and the batch's destructor saves when the depth
 * returns to zero. Keys are matched after NormalKey and names by SameText, so lookups and writes
 * agree on which entry they mean. Saves write a temporary file and rename it over the target.
 */
#include "platform/os/Registry.h"

#include "platform/os/AppData.h"
#include "support/StringUtils.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velmora {

namespace {

constexpr std::string_view FileHeader = "; Velmora registry";

// Names and data may hold any byte; what the line syntax needs is written as %XX.
bool NeedsEscape(unsigned char c)
{
    // Control bytes, space, DEL and the characters the line syntax uses (% = [ ]) are escaped;
    // bytes 0x80 and above pass as they are.
    return c <= 0x20 || c == 0x7f || c == '%' || c == '=' || c == '[' || c == ']';
}

// Example: "a b=c" becomes "a%20b%3Dc".
std::string Escape(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (NeedsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Strict inverse of Escape: a raw character that should have been escaped, or a % without two hex
// digits after it, fails the whole line; "%4" at the end fails, "%41" gives "A".
bool Unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (NeedsEscape(static_cast<unsigned char>(text[i]))) return false;
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

} // namespace

// An empty result given to TRegistry keeps it in memory only.
std::string DefaultRegistryFile()
{
    const std::string config = ConfigurationDir();
    return config.empty() ? std::string() : config + "/Velmora/registry.ini";
}

// Splits at the last backslash: "Software\Velmora\Path" gives key "Software\Velmora" and name
// "Path"; with no backslash the key is empty.
std::pair<std::string, std::string> SplitRegistryPath(std::string_view path)
{
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, cut)), std::string(path.substr(cut + 1))};
}

TRegistry::TBatch::~TBatch()
{
    // Leaving the outermost batch writes all its changes in one save, and only if something
    // changed.
    if (--registry_.batchDepth_ == 0 && registry_.dirty_) registry_.Save();
}

TRegistry::TRegistry(std::string file) : file_(std::move(file))
{
    // No file name means memory only; a missing file means an empty registry that the first change
    // creates.
    if (file_.empty()) return;
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    // A file that fails to parse is dropped from memory and renamed aside, so the next save starts
    // a fresh file without overwriting the unreadable one.
    if (!Load()) {
        keys_.clear();
        loadFailed_ = true;
        fs::rename(file_, BadFileName(), ec);
    }
}

// "\\Software\\\\Velmora\\" and "Software\\Velmora" are one key.
std::string TRegistry::NormalKey(std::string_view key)
{
    std::string out;
    for (const std::string& part : SplitString(key, '\\')) {
        if (part.empty()) continue;
        if (!out.empty()) out += '\\';
        out += part;
    }
    return out;
}

const TRegistry::Key* TRegistry::FindKey(std::string_view key) const
{
    const std::string wanted = NormalKey(key);
    for (const Key& k : keys_)
        if (SameText(k.path, wanted)) return &k;
    return nullptr;
}

// Creating a key counts as a change and saves; FindKey returns a const pointer, cast back here
// because keys_ is modifiable in this method.
TRegistry::Key& TRegistry::KeyFor(std::string_view key)
{
    if (const Key* found = FindKey(key)) return const_cast<Key&>(*found);
    keys_.push_back(Key{NormalKey(key), {}});
    Changed();
    return keys_.back();
}

const TRegistry::Value* TRegistry::FindValue(std::string_view key, std::string_view name) const
{
    const Key* k = FindKey(key);
    if (!k) return nullptr;
    for (const Value& v : k->values)
        if (SameText(v.name, name)) return &v;
    return nullptr;
}

TRegistry::Value& TRegistry::ValueFor(std::string_view key, std::string_view name)
{
    Key& k = KeyFor(key);
    for (Value& v : k.values)
        if (SameText(v.name, name)) return v;
    // A new value starts as an empty string and is not saved here; the Write method that called
    // this sets it and calls Changed.
    k.values.push_back(Value{std::string(name), TValueType::String, {}, 0});
    return k.values.back();
}

bool TRegistry::KeyExists(std::string_view key) const { return FindKey(key) != nullptr; }

void TRegistry::CreateKey(std::string_view key) { KeyFor(key); }

bool TRegistry::ValueExists(std::string_view key, std::string_view name) const
{
    return FindValue(key, name) != nullptr;
}

std::vector<std::string> TRegistry::ValueNames(std::string_view key) const
{
    std::vector<std::string> names;
    if (const Key* k = FindKey(key))
        for (const Value& v : k->values) names.push_back(v.name);
    return names;
}

std::optional<std::string> TRegistry::ReadString(std::string_view key, std::string_view name) const
{
    const Value* v = FindValue(key, name);
    if (!v) return std::nullopt;
    // An integer is read back as its decimal text.
    return v->type == TValueType::String ? v->text : std::to_string(v->number);
}

std::optional<std::int32_t> TRegistry::ReadInteger(std::string_view key, std::string_view name) const
{
    const Value* v = FindValue(key, name);
    if (!v) return std::nullopt;
    if (v->type == TValueType::Integer) return v->number;
    long long n = 0;
    // Text counts as an integer only when TryStrToInt succeeds and the number fits in 32 bits:
    // "70000" gives 70000, "3000000000" gives nothing.
    if (TryStrToInt(v->text, n) && n >= INT32_MIN && n <= INT32_MAX) return static_cast<std::int32_t>(n);
    return std::nullopt;
}

std::optional<TRegistry::TValueType> TRegistry::ValueType(std::string_view key, std::string_view name) const
{
    const Value* v = FindValue(key, name);
    if (!v) return std::nullopt;
    return v->type;
}

void TRegistry::WriteString(std::string_view key, std::string_view name, std::string_view value)
{
    Value& v = ValueFor(key, name);
    v.type = TValueType::String;
    v.text = std::string(value);
    v.number = 0;
    Changed();
}

void TRegistry::WriteInteger(std::string_view key, std::string_view name, std::int32_t value)
{
    Value& v = ValueFor(key, name);
    v.type = TValueType::Integer;
    v.text.clear();
    v.number = value;
    Changed();
}

bool TRegistry::DeleteValue(std::string_view key, std::string_view name)
{
    const Key* found = FindKey(key);
    if (!found) return false;
    Key& k = const_cast<Key&>(*found);
    // Only the first matching value is removed.
    for (auto it = k.values.begin(); it != k.values.end(); ++it) {
        if (SameText(it->name, name)) {
            k.values.erase(it);
            Changed();
            return true;
        }
    }
    return false;
}

std::optional<std::string> TRegistry::ReadStringPath(std::string_view path) const
{
    const auto [key, name] = SplitRegistryPath(path);
    return ReadString(key, name);
}

void TRegistry::WriteStringPath(std::string_view path, std::string_view value)
{
    const auto [key, name] = SplitRegistryPath(path);
    WriteString(key, name, value);
}

bool TRegistry::ValueExistsPath(std::string_view path) const
{
    const auto [key, name] = SplitRegistryPath(path);
    return ValueExists(key, name);
}

// Inside a batch only the dirty flag is set.
void TRegistry::Changed()
{
    dirty_ = true;
    if (batchDepth_ == 0) Save();
}

// Format: a header line, then "[key]" lines each followed by "name=s:text" or
// "name=d:number" lines; names, texts and keys escaped with %XX.
bool TRegistry::Load()
{
    std::ifstream in(file_, std::ios::binary);
    if (!in) return false;
    std::string line;
    // The first line must equal the header exactly, otherwise the file counts as unreadable.
    if (!std::getline(in, line) || line != FileHeader) return false;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            // "[]" names the empty key; a lone "[" fails because its last character is not ']'.
            if (line.back() != ']') return false;
            std::string path;
            if (!Unescape(std::string_view(line).substr(1, line.size() - 2), path)) return false;
            keys_.push_back(Key{NormalKey(path), {}});
            current = &keys_.back();
            continue;
        }
        const std::size_t eq = line.find('=');
        // A value line needs a key before it, an '=', a type letter and a colon; "=s:" (empty
        // name, empty text) is the shortest accepted.
        if (!current || eq == std::string::npos || line.size() < eq + 3 || line[eq + 2] != ':') return false;
        Value v;
        if (!Unescape(std::string_view(line).substr(0, eq), v.name)) return false;
        const std::string_view data = std::string_view(line).substr(eq + 3);
        if (line[eq + 1] == 's') {
            v.type = TValueType::String;
            if (!Unescape(data, v.text)) return false;
        } else if (line[eq + 1] == 'd') {
            long long n = 0;
            if (!TryStrToInt(data, n) || n < INT32_MIN || n > INT32_MAX) return false;
            v.type = TValueType::Integer;
            v.number = static_cast<std::int32_t>(n);
        } else {
            return false;
        }
        current->values.push_back(std::move(v));
    }
    // Blank lines are skipped; after the last line only a read error, not the end of file, fails
    // the load.
    return !in.bad();
}

void TRegistry::Save()
{
    // dirty_ is cleared before writing, so the outcome of a write is recorded only in
    // writeFailed_.
    dirty_ = false;
    if (file_.empty()) return;
    std::ostringstream out;
    out << FileHeader << '\n';
    for (const Key& k : keys_) {
        out << '[' << Escape(k.path) << "]\n";
        for (const Value& v : k.values) {
            out << Escape(v.name) << '=';
            if (v.type == TValueType::String)
                out << "s:" << Escape(v.text);
            else
                out << "d:" << v.number;
            out << '\n';
        }
    }
    const std::string text = out.str();
    std::error_code ec;
    fs::create_directories(fs::path(file_).parent_path(), ec);
    // The process id in the temporary name keeps two processes from writing the same temporary
    // file; the rename replaces the target only after a full write and close.
    const std::string temp = file_ + ".tmp" + std::to_string(getpid());
    bool ok = false;
    if (FILE* f = std::fopen(temp.c_str(), "wb")) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = (std::fclose(f) == 0) && ok;
    }
    if (ok) {
        fs::rename(temp, file_, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temp, ec);
    writeFailed_ = !ok;
}

} // namespace velmora
