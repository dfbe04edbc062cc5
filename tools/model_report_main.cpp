// glintwork-inspect MODEL.obj: loads a model exactly as the program's loader does (model file,
// material file and textures relative to the current directory, on a headless device, without
// the raster shaders) and prints what it read as one JSON object, including the face records the
// ray kernel would get. When the model does not load, the texts the program would show go to
// standard error and the exit status is 1.
#include <cmath>
#include <cstdio>
#include <string>

#include <glintwork_hooks.h>

#include "mesh/mesh_model.h"
#include "raytrace/face_record.h"

namespace {

constexpr const char* kUsage = "usage: glintwork-inspect MODEL.obj\n";

class JsonWriter {
  public:
    explicit JsonWriter(FILE* out) : out_(out) {}

    void Raw(const char* text) { std::fputs(text, out_); }
    void Key(const char* name) {
        String(name);
        std::fputc(':', out_);
    }
    void Number(double value) {
        if (std::isfinite(value))
            std::fprintf(out_, "%.9g", value);
        else
            Raw("null");  // JSON has no NaN or infinity
    }
    void Unsigned(unsigned long long value) { std::fprintf(out_, "%llu", value); }
    void Integer(long long value) { std::fprintf(out_, "%lld", value); }
    void Bool(bool value) { Raw(value ? "true" : "false"); }
    void String(const char* text) {
        std::fputc('"', out_);
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
            if (*c == '"' || *c == '\\')
                std::fprintf(out_, "\\%c", *c);
            else if (*c < 0x20)
                std::fprintf(out_, "\\u%04x", *c);
            else
                std::fputc(*c, out_);
        }
        std::fputc('"', out_);
    }
    void Floats(const float* values, int count) {
        Raw("[");
        for (int i = 0; i < count; ++i) {
            if (i) Raw(",");
            Number(values[i]);
        }
        Raw("]");
    }
    void Integers(const INT* values, size_t count) {
        Raw("[");
        for (size_t i = 0; i < count; ++i) {
            if (i) Raw(",");
            Integer(values[i]);
        }
        Raw("]");
    }
    // `count` vectors (D3DXVECTOR2 / 3) of `width` floats each, as an array of arrays.
    template <typename Vector>
    void Vectors(const Vector* vectors, UINT count, int width) {
        Raw("[");
        for (UINT i = 0; i < count; ++i) {
            if (i) Raw(",");
            Floats(&vectors[i].x, width);
        }
        Raw("]");
    }

  private:
    FILE* out_;
};

void PrintModel(const MeshModel& model, FILE* out) {
    JsonWriter json(out);
    json.Raw("{");
    json.Key("vertexCount");
    json.Unsigned(model.vertexCount);
    json.Raw(",");
    json.Key("faceCount");
    json.Unsigned(model.faceCount);
    json.Raw(",");
    json.Key("materialCount");
    json.Unsigned(model.materialCount);
    json.Raw(",");
    json.Key("radius");
    json.Number(model.radius);

    json.Raw(",");
    json.Key("positions");
    json.Vectors(model.positions, model.vertexCount, 3);
    json.Raw(",");
    json.Key("normals");
    json.Vectors(model.normals, model.normalCount, 3);
    json.Raw(",");
    json.Key("texcoords");
    json.Vectors(model.texcoords, model.texcoordCount, 2);
    json.Raw(",");
    json.Key("vertices");
    json.Raw("[");
    for (UINT i = 0; i < model.vertexCount; ++i) {
        const MeshVertex& v = model.vertices[i];
        if (i) json.Raw(",");
        json.Raw("{");
        json.Key("position");
        json.Floats(&v.position.x, 3);
        json.Raw(",");
        json.Key("normal");
        json.Floats(&v.normal.x, 3);
        json.Raw(",");
        json.Key("texcoord");
        json.Floats(&v.texcoord.x, 2);
        json.Raw("}");
    }
    json.Raw("],");

    json.Key("materials");
    json.Raw("[");
    for (UINT k = 0; k < model.materialCount; ++k) {
        const Material& m = model.materials[k];
        if (k) json.Raw(",");
        json.Raw("{");
        json.Key("name");
        json.String(m.name);
        json.Raw(",");
        json.Key("ambient");
        json.Floats(&m.ambient.x, 4);
        json.Raw(",");
        json.Key("diffuse");
        json.Floats(&m.diffuse.x, 4);
        json.Raw(",");
        json.Key("specular");
        json.Floats(&m.specular.x, 4);
        json.Raw(",");
        json.Key("textureFile");
        json.String(m.textureFile);
        json.Raw(",");
        json.Key("textured");
        json.Bool(m.textureView != nullptr);
        json.Raw(",");
        json.Key("faceCount");
        json.Unsigned(m.faceCount);
        json.Raw("}");
    }
    json.Raw("],");
    json.Key("faceIndices");
    json.Raw("[");
    for (UINT k = 0; k < model.materialCount; ++k) {
        if (k) json.Raw(",");
        const INT* indices = model.faceIndices ? model.faceIndices[k] : nullptr;
        if (!indices) {
            json.Raw("null");
            continue;
        }
        json.Integers(indices, 3 * size_t{model.materials[k].faceCount});
    }
    json.Raw("],");

    json.Key("faceRecords");
    json.Raw("[");
    const std::vector<FaceRecord> records = BuildFaceRecords(model, model.faceCount);
    for (size_t r = 0; r < records.size(); ++r) {
        if (r) json.Raw(",");
        json.Raw("{");
        json.Key("indices");
        json.Integers(records[r].indices, 3);
        json.Raw(",");
        json.Key("plane");
        json.Floats(&records[r].plane.a, 4);
        json.Raw("}");
    }
    json.Raw("]}\n");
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
        PrintModel(model, stdout);
    model.ReleaseResources();
    context->Release();
    device->Release();
    return status;
}
