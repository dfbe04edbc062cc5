// glintwork-inspect MODEL.obj: loads a model exactly as the program's loader does (model file,
// material file and textures relative to the current directory, on a headless device, without
// the raster shaders) and prints what it read as one JSON object, including the face records the
// ray kernel would get; bytes of a name or file name that are not UTF-8 are written as U+FFFD.
// What the model loses to the reader's rules (faces that reach no material, corners after the
// third) is listed in "warnings", and goes to standard error as the program writes it. When the
// model does not load, the texts the program would show go to standard error and the exit
// status is 1.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <glintwork_hooks.h>
#include <nlohmann/json.hpp>

#include "mesh/mesh_model.h"
#include "raytrace/face_record.h"

namespace {

constexpr const char* kUsage = "usage: glintwork-inspect MODEL.obj\n";

// Numbers kept as float, the type the loader stores, so each is written with the fewest digits
// that read back as the same float; members in the order they are set.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

Json Floats(const float* values, int count) {
    Json array = Json::array();
    for (int i = 0; i < count; ++i) array.push_back(values[i]);  // NaN and infinity: null
    return array;
}

Json Integers(const INT* values, size_t count) {
    Json array = Json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(values[i]);
    return array;
}

// `count` vectors (D3DXVECTOR2 / 3) of `width` floats each, as an array of arrays.
template <typename Vector>
Json Vectors(const Vector* vectors, UINT count, int width) {
    Json array = Json::array();
    for (UINT i = 0; i < count; ++i) array.push_back(Floats(&vectors[i].x, width));
    return array;
}

Json ModelReport(const MeshModel& model, const char* fileName) {
    Json report;
    report["vertexCount"] = model.vertexCount;
    report["faceCount"] = model.faceCount;
    report["materialCount"] = model.materialCount;
    report["radius"] = model.radius;
    report["positions"] = Vectors(model.positions, model.vertexCount, 3);
    report["normals"] = Vectors(model.normals, model.normalCount, 3);
    report["texcoords"] = Vectors(model.texcoords, model.texcoordCount, 2);

    Json& vertices = report["vertices"] = Json::array();
    for (UINT i = 0; i < model.vertexCount; ++i) {
        const MeshVertex& v = model.vertices[i];
        Json vertex;
        vertex["position"] = Floats(&v.position.x, 3);
        vertex["normal"] = Floats(&v.normal.x, 3);
        vertex["texcoord"] = Floats(&v.texcoord.x, 2);
        vertices.push_back(std::move(vertex));
    }

    Json& materials = report["materials"] = Json::array();
    for (UINT k = 0; k < model.materialCount; ++k) {
        const Material& m = model.materials[k];
        Json material;
        material["name"] = m.name;
        material["ambient"] = Floats(&m.ambient.x, 4);
        material["diffuse"] = Floats(&m.diffuse.x, 4);
        material["specular"] = Floats(&m.specular.x, 4);
        material["textureFile"] = m.textureFile;
        material["textured"] = m.textureView != nullptr;
        material["faceCount"] = m.faceCount;
        materials.push_back(std::move(material));
    }

    Json& faceIndices = report["faceIndices"] = Json::array();
    for (UINT k = 0; k < model.materialCount; ++k) {
        const INT* indices = model.faceIndices ? model.faceIndices[k] : nullptr;
        faceIndices.push_back(indices ? Integers(indices, 3 * size_t{model.materials[k].faceCount})
                                      : Json(nullptr));
    }

    Json& faceRecords = report["faceRecords"] = Json::array();
    for (const FaceRecord& record : BuildFaceRecords(model, model.faceCount)) {
        Json face;
        face["indices"] = Integers(record.indices, 3);
        face["plane"] = Floats(&record.plane.a, 4);
        faceRecords.push_back(std::move(face));
    }

    Json& warnings = report["warnings"] = Json::array();
    for (const gw::mesh::FaceLossWarning& lost : gw::mesh::FaceLossWarnings(
             model.faceLosses, fileName, model.faceCount, model.materialCount)) {
        Json warning;
        warning["kind"] = lost.kind;
        warning["faces"] = lost.faces;
        warning["text"] = lost.text;
        warnings.push_back(std::move(warning));
    }
    return report;
}

void PrintModel(const MeshModel& model, const char* fileName, FILE* out) {
    // Names and file names are the files' bytes: any that are not UTF-8 become U+FFFD, so the
    // output is JSON whatever the files hold.
    const std::string text =
        ModelReport(model, fileName).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // No modal boxes: each message text goes to standard error as one line.
    gw::hooks::SetMessageBoxCapture([](const std::string&) {});

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                 D3D11_SDK_VERSION, &device, nullptr, &context))) {
        std::fputs("glintwork-inspect: no Direct3D 11 device\n", stderr);
        return 1;
    }

    int status = 0;
    MeshModel model;
    model.Attach(device, context);
    if (FAILED(model.LoadGeometry(argv[1])))
        status = 1;
    else
        PrintModel(model, argv[1], stdout);
    model.ReleaseResources();
    context->Release();
    device->Release();
    return status;
}
