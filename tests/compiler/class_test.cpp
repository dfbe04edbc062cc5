// Interfaces and classes as the compiler takes them under the 4.x and 5.x compute profiles,
// what it refuses (interface variables only dynamic linkage could bind, a class lacking a
// method of its interface), and messages at the user's lines after classes were rewritten.
#include "compiler_test_support.h"

#include <fstream>

namespace gw::test {
namespace {

constexpr const char* kLight = R"(
interface ILight {
    float3 Shade(float3 n);
};
class Sun : ILight {
    float3 dir;
    float3 Shade(float3 n) { return max(dot(n, dir), 0).xxx; }
};
)";

struct ClassCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores.
    const char* label;
    const char* declarations;  // after kLight, before the kernel
    const char* body;          // statements of the kernel, with RWStructuredBuffer<float3> o
};

class ClassSourceTest : public CompilerTest, public ::testing::WithParamInterface<ClassCase> {};

// Joins kLight, the case's declarations and a kernel around its body into one source. Only
// compilation is checked: the kernels are not run, and the values they would store are not looked
// at.
TEST_P(ClassSourceTest, CompilesUnderShaderModels4And5) {
    const std::string source = std::string(kLight) + GetParam().declarations +
                               "\nRWStructuredBuffer<float3> o : register(u0);\n"
                               "[numthreads(1, 1, 1)]\nvoid CS() {\n" +
                               GetParam().body + "\n}\n";
    for (const char* profile : {"cs_4_0", "cs_5_0"}) {
        Compiled r = Compile("classes.hlsl", source, "CS", profile);
        EXPECT_EQ(r.hr, S_OK) << profile << "\n" << r.text;
        // An accepted case must be silent as well, so a warning caused by rewriting the classes
        // would fail here.
        EXPECT_EQ(r.text, "") << profile;
    }
}

// The cases pair each form with a use that depends on it. In the case with a class declared before
// and one after, Use stands above Moon in the source and is still called with a Moon, so a copy of
// the function made for that class has to find the class although it is declared later. In the
// directive case, Softer inherits k only if the #if inside Soft is taken.
INSTANTIATE_TEST_SUITE_P(
    Classes, ClassSourceTest,
    ::testing::Values(
        ClassCase{"MethodOfAClass", "", "Sun s; s.dir = 1; o[0] = s.Shade(float3(0, 0, 1));"},
        ClassCase{"MethodDefinedOutOfItsClass",
                  "class Lamp : ILight {\n float3 c;\n float3 Shade(float3 n);\n"
                  " float3 Twice(float3 n) { return this.Shade(n) * 2; }\n};\n"
                  "float3 Lamp::Shade(float3 n) { return c; }\n",
                  "Lamp l; l.c = 2; o[0] = l.Twice(1);"},
        ClassCase{"ClassInheritingAClassReadsItsMembers",
                  "class Warm : Sun {\n float heat;\n"
                  " float3 Shade(float3 n) { return max(dot(n, dir), 0) * heat; }\n};\n",
                  "Warm w; w.dir = 1; w.heat = 2; o[0] = w.Shade(1) + w.dir;"},
        ClassCase{"InterfaceInheritingAnInterface",
                  "interface IBright : ILight { float Level(); };\n"
                  "class Flare : IBright {\n float3 Shade(float3 n) { return Level(); }\n"
                  " float Level() { return 4; }\n};\n"
                  "float3 Use(IBright b) { return b.Shade(0) * b.Level(); }\n",
                  "Flare f; o[0] = Use(f);"},
        ClassCase{"InterfaceParameterGivenAClassDeclaredBeforeAndOneAfter",
                  "float3 Use(ILight l, float3 n) { ILight copy = l; return copy.Shade(n); }\n"
                  "class Moon : ILight { float3 Shade(float3 n) { return 0.1; } };\n",
                  "Sun s; s.dir = 1; Moon m; o[0] = Use(s, 1) + Use(m, 1);"},
        ClassCase{
            "MethodWithAnInterfaceParameter",
            "class Mix : ILight {\n float3 Shade(float3 n) { return 1; }\n"
            " float3 With(ILight other, float3 n) { return Shade(n) + other.Shade(n); }\n};\n",
            "Sun s; s.dir = 1; Mix m; o[0] = m.With(s, 1);"},
        ClassCase{"InterfaceLocalAssignedLater", "",
                  "Sun s; s.dir = 1; ILight l; l = s; o[0] = l.Shade(1);"},
        ClassCase{"ClassInAConstantBuffer",
                  "class Tinted : Sun { float3 tint; };\ncbuffer Scene : register(b0) {\n"
                  " Tinted light;\n};\n",
                  "ILight l = light; o[0] = l.Shade(1) * light.tint;"},
        ClassCase{"DirectiveInsideAnInheritedClass",
                  "#define SOFT 1\nclass Soft {\n#if SOFT\n float k;\n#endif\n"
                  " float Get() { return k; }\n};\nclass Softer : Soft { float Half() { return "
                  "Get() / 2; } };\n",
                  "Softer s; s.k = 4; o[0] = s.Half();"}),
    [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.label); });

struct RefusedCase {
    const char* label;
    const char* source;   // after kLight (8 lines, the first empty)
    // A prefix is enough, so a case may give just the start of a long message that another case
    // spells out in full.
    const char* message;  // the error blob's first line begins with this
};

class ClassRefusedTest : public CompilerTest, public ::testing::WithParamInterface<RefusedCase> {};

// The kernel does not use the refused declaration, so the refusal has to come from the declaration
// or function itself and not from a call to it.
TEST_P(ClassRefusedTest, IsRefusedAtItsName) {
    const std::string source = std::string(kLight) + GetParam().source +
                               "\nRWStructuredBuffer<float3> o : register(u0);\n"
                               "[numthreads(1, 1, 1)]\nvoid CS() { o[0] = 0; }\n";
    for (const char* profile : {"cs_4_0", "cs_5_0"}) {
        Compiled r = Compile("refused.hlsl", source, "CS", profile);
        EXPECT_EQ(r.hr, E_FAIL) << profile;
        EXPECT_FALSE(r.hasCode);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "begins with" test that does not scan the rest of the text.
        EXPECT_EQ(r.text.rfind(GetParam().message, 0), 0u) << profile << "\n" << r.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ClassRefusedTest,
    ::testing::Values(
        RefusedCase{"InterfaceAtFileScope", "ILight gLight;\n",
                    "refused.hlsl(9,8-13): error X3999: 'gLight': an interface variable chosen at "
                    "run time (dynamic linkage, through ID3D11ClassLinkage and class instances) is "
                    "not supported"},
        RefusedCase{"InterfaceArrayAtFileScope", "ILight lights[2];\n",
                    "refused.hlsl(9,8-13): error X3999: 'lights': an interface variable chosen"},
        RefusedCase{"InterfaceInAConstantBuffer", "cbuffer C {\n Sun sun;\n ILight chosen;\n};\n",
                    "refused.hlsl(11,9-14): error X3999: 'chosen': an interface variable chosen"},
        RefusedCase{"FunctionReturningAnInterface", "ILight Pick(Sun s) { return s; }\n",
                    "refused.hlsl(9,8-11): error X3999: 'Pick': a function returning an "
                    "interface is not supported"},
        RefusedCase{"ClassWithoutTheInterfacesMethod", "class Dark : ILight { float3 c; };\n",
                    "refused.hlsl(9,7-10): error X3999: 'Dark': class does not define method "
                    "'Shade(float3)' of interface 'ILight'"},
        RefusedCase{"LocalOfAClassUnknownAtCompileTime",
                    "Sun Make() { Sun s = (Sun)0; return s; }\n"
                    "float3 F() { ILight l = Make(); return l.Shade(1); }\n",
                    "refused.hlsl(10,21): error X3999: 'l': the class of this interface variable "
                    "is not known at compile time"},
        RefusedCase{"LocalGivenInstancesOfTwoClasses",
                    "class Moon : ILight { float3 Shade(float3 n) { return 0.1; } };\n"
                    "float3 F(bool b) {\n Sun s; s.dir = 1; Moon m;\n ILight l = s;\n"
                    " if (b) l = m;\n return l.Shade(1);\n}\n",
                    "refused.hlsl(13,9): error X3999: 'l': given instances of two classes "
                    "('Sun', 'Moon'); an interface variable's class must be known at compile "
                    "time"},
        RefusedCase{"MethodDefinedButNotDeclared", "float3 Sun::Glow() { return 1; }\n",
                    "refused.hlsl(9,13-16): error X3999: 'Sun::Glow': no such method declared in "
                    "class 'Sun'"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
        return std::string(info.param.label);
    });

TEST_F(CompilerTest, ErrorsInRewrittenClassesNameTheUsersLines) {
    // A method moved into its class, one copied into a derived class, and a function copied
    // for each class of its interface parameter: each error is at the line it was written on.
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"interface I { float F(); };\n"
         "class A : I {\n"
         "    float F();\n"
         "};\n"
         "float A::F() {\n"
         "    return missing;\n"
         "}\n",
         "lines.hlsl(6,12-18): error X3004: undeclared identifier 'missing'"},
        {"class A {\n"
         "    float k;\n"
         "};\n"
         "class B : A {\n"
         "    float G() { return k * 2; }\n"
         "};\n"
         "float H() { return unknownName; }\n",
         "lines.hlsl(7,20-30): error X3004: undeclared identifier 'unknownName'"},
        {"interface I { float F(); };\n"
         "class A : I { float F() { return 1; } };\n"
         "class B : I { float F() { return 2; } };\n"
         "float Use(I i) {\n"
         "    return i.F() + absent;\n"
         "}\n",
         "lines.hlsl(5,20-25): error X3004: undeclared identifier 'absent'"},
    };
    for (const Case& c : cases) {
        // The kernel goes after the case's text, so that it does not shift the lines the messages
        // name.
        const std::string source = std::string(c.source) +
                                   "RWStructuredBuffer<float> o : register(u0);\n"
                                   "[numthreads(1, 1, 1)]\nvoid CS() { o[0] = 0; }\n";
        Compiled r = Compile("lines.hlsl", source, "CS", "cs_5_0");
        EXPECT_EQ(r.hr, E_FAIL);
        // Only the first line is compared. If the text has no line break, find returns npos and
        // substr takes all of it.
        EXPECT_EQ(r.text.substr(0, r.text.find('\n')), c.message) << c.source << "\n" << r.text;
    }
}

TEST_F(CompilerTest, ClassesOfAnIncludedFileAreLoweredThereAndItsRefusalsNameIt) {
    std::ofstream("lights.hlsli") << kLight
                                  << "float3 Use(ILight l, float3 n) { return l.Shade(n); }\n";
    std::ofstream("top.hlsl") << "#include \"lights.hlsli\"\n"
                                 "RWStructuredBuffer<float3> o : register(u0);\n"
                                 "[numthreads(1, 1, 1)]\n"
                                 "void CS() { Sun s; s.dir = 1; o[0] = Use(s, 1); }\n";
    // Copies the message out before releasing the blobs, and releases whichever of them came back,
    // so the lambda can serve both the successful and the failing compile.
    auto compile = [](std::string* text) {
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const HRESULT hr =
            D3DCompileFromFile(L"top.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "CS",
                               "cs_5_0", 0, 0, &code, &errors);
        *text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        if (code) code->Release();
        return hr;
    };
    std::string text;
    EXPECT_EQ(compile(&text), S_OK) << text;
    std::ofstream("lights.hlsli", std::ios::app) << "ILight chosen;\n";
    EXPECT_EQ(compile(&text), E_FAIL);
    // The position is the one inside lights.hlsli. A line counted in the text after inclusion, or
    // the name top.hlsl, would not match.
    EXPECT_EQ(text.rfind("lights.hlsli(10,8-13): error X3999: 'chosen': an interface variable "
                         "chosen at run time",
                         0),
              0u)
        << text;
}

}  // namespace
}  // namespace gw::test
