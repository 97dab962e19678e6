// The text: a first line "scene WIDTH HEIGHT UNITS_PER_CM DPI", then a line per
// shape of tab-separated fields in the order of SceneShape's members. Points,
// dashes and the clip box are lists joined by ' '; a colour is "R G B" or
// "none"; text fields escape '%', tab and line ends as %25, %09, %0A, %0D.
#include "formats/scene_text.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "common/errors.h"

namespace marquelin {

namespace {

// Every parse failure carries this prefix and then names the offending piece.
MarquelinError malformed(const std::string& what) { return MarquelinError("the scene text is malformed: " + what); }

std::string exact(double v) {
  char buffer[64];
  // The hexadecimal form holds the double's exact binary value, so readNumber gets back the same
  // bits. Any double's hex form fits well within 64 characters.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
  return std::string(buffer, result.ptr);
}

double readNumber(const std::string& text) {
  double v = 0;
  // The hex format takes the digits without a "0x" prefix, as to_chars writes them. The whole
  // field must be consumed, so trailing characters are refused.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::hex);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) throw malformed("number '" + text + "'");
  return v;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  // Empty text gives no parts, so an empty list field reads as no numbers. Otherwise n separators
  // give n + 1 parts, empty ones included: "a  b" gives "a", "", "b".
  if (text.empty()) return parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    // On the last part, at is npos; substr clamps the length, so the rest of the text is taken.
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::string numbers(const std::vector<double>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? " " : "") + exact(values[i]);
  return out;
}

// An empty field gives an empty vector; a doubled space gives an empty part, which readNumber
// refuses.
std::vector<double> readNumbers(const std::string& text) {
  std::vector<double> values;
  for (const std::string& part : split(text, ' ')) values.push_back(readNumber(part));
  return values;
}

std::string colour(const SceneColour& c) {
  if (c.none) return "none";
  return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
}

SceneColour readColour(const std::string& text) {
  // The "none" colour reads back with zero components, whatever components it had when written.
  if (text == "none") return SceneColour{0, 0, 0, true};
  const std::vector<std::string> parts = split(text, ' ');
  if (parts.size() != 3) throw malformed("colour '" + text + "'");
  uint8_t rgb[3];
  for (size_t i = 0; i < 3; ++i) {
    unsigned v = 256;
    // Each component is read as decimal and must use the whole part. A sign, spaces or a value
    // above 255 is refused.
    const auto result = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v);
    if (result.ec != std::errc() || result.ptr != parts[i].data() + parts[i].size() || v > 255)
      throw malformed("colour '" + text + "'");
    rgb[i] = static_cast<uint8_t>(v);
  }
  return SceneColour{rgb[0], rgb[1], rgb[2], false};
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // '%' is itself escaped, so a literal "%09" in the text comes back as written and not as a
    // tab.
    if (c == '%') out += "%25";
    else if (c == '\t') out += "%09";
    else if (c == '\n') out += "%0A";
    else if (c == '\r') out += "%0D";
    else out += c;
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The code is the two characters after '%'. A '%' near the end gives a shorter code and is
    // refused, and so are lowercase codes such as "%0a".
    const std::string code = text.substr(i + 1, 2);
    if (code == "25") out += '%';
    else if (code == "09") out += '\t';
    else if (code == "0A") out += '\n';
    else if (code == "0D") out += '\r';
    else throw malformed("escape '%" + code + "'");
    // This skips the two code characters; the loop's ++i then passes the '%'.
    i += 2;
  }
  return out;
}

int readWhole(const std::string& text) {
  int v = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) throw malformed("whole number '" + text + "'");
  return v;
}

// The number of tab-separated fields per shape line. It must match both the list in
// SceneRequestText and the indices f[0] to f[14] in ParseSceneRequest.
constexpr size_t kFields = 15;

}  // namespace

std::string SceneRequestText(const SceneRequest& request) {
  const PlotScene& scene = request.scene;
  std::string out = "scene " + std::to_string(scene.width) + " " + std::to_string(scene.height) + " " +
                    exact(scene.unitsPerCm) + " " + std::to_string(request.dpi) + "\n";
  for (const SceneShape& s : scene.shapes) {
    std::vector<double> points;
    // Points are flattened to x1 y1 x2 y2 and so on; the parser pairs them again.
    for (const auto& [x, y] : s.points) points.push_back(x), points.push_back(y);
    const std::vector<std::string> fields = {
        std::to_string(static_cast<int>(s.kind)),
        numbers(points),
        exact(s.radius),
        colour(s.stroke),
        colour(s.fill),
        exact(s.strokeWidth),
        escaped(s.text),
        exact(s.fontSize),
        s.upward ? "1" : "0",
        std::to_string(static_cast<int>(s.align)),
        s.bold ? "1" : "0",
        escaped(s.fontFamily),
        exact(s.fillOpacity),
        numbers(s.dashes),
        s.clip ? numbers({(*s.clip)[0], (*s.clip)[1], (*s.clip)[2], (*s.clip)[3]}) : std::string()};
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "\t" : "") + fields[i];
    out += "\n";
  }
  return out;
}

SceneRequest ParseSceneRequest(const std::string& text) {
  std::vector<std::string> lines = split(text, '\n');
  // The final '\n' leaves an empty last part, which is dropped so that it is not read as a shape
  // line.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) throw malformed("no first line");
  const std::vector<std::string> head = split(lines[0], ' ');
  // The first line must be exactly five space-separated words beginning with "scene".
  if (head.size() != 5 || head[0] != "scene") throw malformed("first line '" + lines[0] + "'");
  SceneRequest request;
  request.scene.width = readWhole(head[1]);
  request.scene.height = readWhole(head[2]);
  request.scene.unitsPerCm = readNumber(head[3]);
  request.dpi = readWhole(head[4]);
  for (size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string> f = split(lines[l], '\t');
    if (f.size() != kFields) throw malformed("line " + std::to_string(l + 1) + " has " + std::to_string(f.size()) + " fields");
    SceneShape s;
    const int kind = readWhole(f[0]);
    // The ordinal is range-checked before the cast, so no out-of-range enum value is made.
    if (kind < 0 || kind > static_cast<int>(SceneShape::Kind::Text)) throw malformed("shape kind " + f[0]);
    s.kind = static_cast<SceneShape::Kind>(kind);
    const std::vector<double> points = readNumbers(f[1]);
    if (points.size() % 2 != 0) throw malformed("an odd number of coordinates");
    for (size_t i = 0; i < points.size(); i += 2) s.points.push_back({points[i], points[i + 1]});
    s.radius = readNumber(f[2]);
    s.stroke = readColour(f[3]);
    s.fill = readColour(f[4]);
    s.strokeWidth = readNumber(f[5]);
    s.text = unescaped(f[6]);
    s.fontSize = readNumber(f[7]);
    // Any value other than "1" reads as false; the same holds for bold below.
    s.upward = f[8] == "1";
    const int align = readWhole(f[9]);
    if (align < 0 || align > static_cast<int>(SceneShape::Align::Right)) throw malformed("alignment " + f[9]);
    s.align = static_cast<SceneShape::Align>(align);
    s.bold = f[10] == "1";
    s.fontFamily = unescaped(f[11]);
    s.fillOpacity = readNumber(f[12]);
    s.dashes = readNumbers(f[13]);
    // An empty field leaves clip unset, so the shape is drawn unclipped.
    if (!f[14].empty()) {
      const std::vector<double> clip = readNumbers(f[14]);
      if (clip.size() != 4) throw malformed("a clip box of " + std::to_string(clip.size()) + " numbers");
      s.clip = std::array<double, 4>{clip[0], clip[1], clip[2], clip[3]};
    }
    request.scene.shapes.push_back(std::move(s));
  }
  return request;
}

}  // namespace marquelin
