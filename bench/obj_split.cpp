// A .obj model's triangles cut into four by their edge midpoints (see obj_split.h).
#include "bench/obj_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace gw::bench {
namespace {

using Triple = std::array<double, 3>;

// Stream extraction fails as soon as a number is missing or unreadable; anything after the third
// number on the line is ignored.
bool ParseTriple(std::istringstream& words, Triple* out) {
    return static_cast<bool>(words >> (*out)[0] >> (*out)[1] >> (*out)[2]);
}

// One corner "p//n" with positive indices.
bool ParseCorner(const std::string& word, int* position, int* normal) {
    int used = 0;
    // %n stores how many characters were consumed and is not counted in sscanf's result, so
    // comparing it with the word's length rejects trailing text such as "3//4x".
    return std::sscanf(word.c_str(), "%d//%d%n", position, normal, &used) == 2 &&
           used == int(word.size()) && *position > 0 && *normal > 0;
}

}  // namespace

// Works in two passes: the first collects all positions and normals, the second turns each face
// into four and appends midpoints to those lists. `*out` is written only after both succeed, so a
// failure sets `*error` and leaves `*out` untouched.
bool SplitTriangles(const std::string& obj, std::string* out, std::string* error) {
    std::vector<std::string> lines;
    {
        std::istringstream in(obj);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    std::vector<Triple> positions, normals;
    size_t lastPosition = 0, lastNormal = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string kind;
        words >> kind;
        Triple t{};
        if (kind == "v" || kind == "vn") {
            if (!ParseTriple(words, &t)) {
                *error = "line " + std::to_string(i + 1) + ": three numbers expected";
                return false;
            }
            (kind == "v" ? positions : normals).push_back(t);
            (kind == "v" ? lastPosition : lastNormal) = i;
        }
    }
    // Taken before any midpoint is appended: these counts bound the indices a face may use and
    // mark where the new entries start when they are written out.
    const size_t originalPositions = positions.size(), originalNormals = normals.size();

    std::map<std::pair<int, int>, int> positionMidpoints, normalMidpoints;
    auto midpoint = [](std::vector<Triple>& list, std::map<std::pair<int, int>, int>& made, int a,
                       int b, bool unit) {
        // An edge whose ends share a normal keeps that normal, so no duplicate entry is made.
        if (a == b) return a;
        // Sorting the ends lets both neighbours find the same midpoint: one walks the edge as 2 to
        // 7, the other as 7 to 2, and both look up (2, 7).
        const auto key = std::minmax(a, b);
        if (const auto found = made.find(key); found != made.end()) return found->second;
        Triple m{};
        for (int k = 0; k < 3; ++k) m[k] = 0.5 * (list[a - 1][k] + list[b - 1][k]);
        if (unit) {
            const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            // Opposite normals average to zero length; the zero vector is then kept rather than
            // divided by zero.
            if (length > 0.0)
                for (double& c : m) c /= length;
        }
        list.push_back(m);
        // File indices count from 1, so the size after the push is the new entry's index: with 8
        // positions, the first midpoint becomes 9.
        return made[key] = int(list.size());
    };

    // An entry left empty marks a line that is not a face and is copied through.
    std::vector<std::string> faceText(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string kind;
        words >> kind;
        if (kind != "f") continue;
        std::vector<std::string> corners;
        for (std::string word; words >> word;) corners.push_back(word);
        int p[3], n[3];
        bool good = corners.size() == 3;
        for (int k = 0; good && k < 3; ++k)
            good = ParseCorner(corners[k], &p[k], &n[k]) && p[k] <= int(originalPositions) &&
                   n[k] <= int(originalNormals);
        if (!good) {
            *error = "line " + std::to_string(i + 1) + ": not a p//n triangle: " + lines[i];
            return false;
        }
        // Corner k, then the midpoint of the edge from corner k to corner k + 1.
        int splitP[6], splitN[6];
        for (int k = 0; k < 3; ++k) {
            splitP[2 * k] = p[k];
            splitN[2 * k] = n[k];
            splitP[2 * k + 1] = midpoint(positions, positionMidpoints, p[k], p[(k + 1) % 3], false);
            splitN[2 * k + 1] = midpoint(normals, normalMidpoints, n[k], n[(k + 1) % 3], true);
        }
        // Slots 0, 2, 4 hold corners a, b, c and slots 1, 3, 5 hold midpoints ab, bc, ca, so {5,
        // 3, 4} is (ca, bc, c).
        static constexpr int kQuarters[4][3] = {{0, 1, 5}, {1, 2, 3}, {5, 3, 4}, {1, 3, 5}};
        for (const auto& quarter : kQuarters) {
            faceText[i] += "f";
            for (int c : quarter)
                faceText[i] += " " + std::to_string(splitP[c]) + "//" + std::to_string(splitN[c]);
            faceText[i] += "\n";
        }
    }

    auto triples = [](const char* kind, const std::vector<Triple>& list, size_t from) {
        std::string text;
        char line[128];
        for (size_t i = from; i < list.size(); ++i) {
            std::snprintf(line, sizeof line, "%s %.9f %.9f %.9f\n", kind, list[i][0], list[i][1],
                          list[i][2]);
            text += line;
        }
        return text;
    };
    *out = "# every triangle split into 4 by its edge midpoints (frame benchmark)\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        *out += faceText[i].empty() ? lines[i] + "\n" : faceText[i];
        // Midpoints go out in the order they were appended, right after the last original, so
        // their place in the file matches the indices the faces use.
        if (i == lastPosition) *out += triples("v", positions, originalPositions);
        if (i == lastNormal) *out += triples("vn", normals, originalNormals);
    }
    return true;
}


}  // namespace gw::bench
