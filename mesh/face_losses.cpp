// The warning lines for what a model lost, in the words a user of the model file knows:
// its keywords, its face count and the material names it uses.
#include "mesh/face_losses.h"

namespace gw::mesh {

namespace {

// "1 face reaches" / "3 faces reach": the count with its noun and a verb that agrees.
std::string Faces(UINT count, const char* verbOne, const char* verbMany) {
    return std::to_string(count) + (count == 1 ? " face " : " faces ") +
           (count == 1 ? verbOne : verbMany);
}

}  // namespace

// Looks only at the first character after one optional sign, so "7/2/1" and "-1//3" pass, while
// "f", "-", "/2" and an empty token do not. LoadObj relies on no keyword it handles starting with
// a digit.
bool LooksLikeCorner(const char* token) {
    const char* digits = (token[0] == '-' || token[0] == '+') ? token + 1 : token;
    return digits[0] >= '0' && digits[0] <= '9';
}

// Gives at most two warnings, the one about materials first. A face can count in both.
std::vector<FaceLossWarning> FaceLossWarnings(const FaceLosses& losses, const char* fileName,
                                              UINT faceCount, UINT materialCount) {
    std::vector<FaceLossWarning> warnings;
    const std::string file = fileName;
    const UINT lost = losses.withoutMaterial;
    if (lost > 0) {
        std::string text = file + ": ";
        // Without materials LoadObj runs no face pass, so the two partial counts are still zero
        // and the text explains the missing materials instead.
        if (materialCount == 0) {
            text += (lost == faceCount && lost > 1 ? "all " : "") +
                    Faces(lost, "reaches", "reach") + " no material, since " +
                    (losses.namesMaterialFile ? "its material file defines none (no newmtl)"
                                              : "it names no material file (no mtllib)") +
                    (lost == 1 ? "; it is not drawn" : "; they are not drawn");
        } else {
            // The noun follows the total and the verb the lost count: "1 of 12 faces reaches", "5
            // of 12 faces reach".
            text += std::to_string(lost) + " of " + std::to_string(faceCount) +
                    (lost == 1 ? " faces reaches no material and is not drawn:"
                               : " faces reach no material and are not drawn:");
            // Turns into a comma once the first part is written, so either part can stand alone.
            // Two faces before any usemtl and three under two unknown names give "2 before the
            // first usemtl, 3 under usemtl names", then the first name "and 1 more".
            const char* separator = " ";
            if (losses.beforeFirstUsemtl > 0) {
                text += separator + std::to_string(losses.beforeFirstUsemtl) +
                        " before the first usemtl";
                separator = ", ";
            }
            if (losses.underUnknownName > 0) {
                text +=
                    separator + std::to_string(losses.underUnknownName) +
                    (losses.unknownNames == 1 ? " under a usemtl name" : " under usemtl names") +
                    " that no material has (\"" + losses.firstUnknownName + "\"";
                if (losses.unknownNames > 1)
                    text += " and " + std::to_string(losses.unknownNames - 1) + " more";
                text += ")";
            }
        }
        warnings.push_back({"facesWithoutMaterial", lost, text});
    }
    const UINT many = losses.moreThanThreeCorners;
    if (many > 0) {
        warnings.push_back({"facesWithMoreThanThreeCorners", many,
                            file + ": " + Faces(many, "has", "have") +
                                " more than three corners; only the " +
                                (many == 1 ? "triangle of its first three corners is drawn"
                                           : "triangles of their first three corners are drawn")});
    }
    return warnings;
}

}  // namespace gw::mesh
