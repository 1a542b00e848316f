// The entry-point table, its loading through a lookup, the renderer state reset and the
// context check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/gl_entry_points.h"
#include "render/renderer_state.h"
#include "tests/render/gl_test_context.h"

namespace {

// A fake lookup: records the names asked for and finds every name but one.
std::vector<std::string> asked;
// Null lets every lookup succeed; otherwise the one name, compared by its text, that the lookup
// reports as not found.
const char* unknown_name = nullptr;
// Only the addresses of these bytes matter: byte n stands for the function of slot n, so a test
// can tell which name filled which slot.
char fake_function_bytes[gl_entry_point_count];

void* fake_lookup(const char* name) {
  asked.push_back(name);
  // The name is already recorded at this point, so a refused name counts in asked too: with slot 5
  // missing, six names are recorded.
  if (unknown_name != nullptr && std::strcmp(name, unknown_name) == 0) return nullptr;
  // A distinct address per name, as a lookup that answers anything would give.
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    if (std::strcmp(name, entry_point_names[slot]) == 0) return &fake_function_bytes[slot];
  }
  // Names outside the desktop table, such as glGetShaderiv on the ES path, share the first
  // address. Tests of those can check that something was found, but not which name it came from.
  return &fake_function_bytes[0];
}

// Clears the global table first, so that a slot filled afterwards was filled by this load. It
// neither sets gl_path nor clears gl_es_entry_points; the load runs on whichever path is set at
// the time.
void load_with(const char* missing) {
  std::memset(&gl_entry_points, 0, sizeof gl_entry_points);
  asked.clear();
  unknown_name = missing;
  gl_entry_points_load(fake_lookup);
}

}  // namespace

TEST(EntryPointTable, NamesInSlotOrder) {
  const char* const expected[gl_named_entry_point_count] = {
      "glCreateProgram",
      "glCreateShader",
      "glShaderSource",
      "glCompileShader",
      "glAttachShader",
      "glLinkProgram",
      "glUseProgram",
      "glUniform4fv",
      "glUniform1i",
      "glGetUniformLocation",
      "glGetObjectParameterivARB",
      "glGetInfoLogARB",
      "glGetAttribLocation",
      "glUniform1f",
      "glUniform2f",
      "glUniform3f",
      "glUniform4f",
      "glUniformMatrix3fv",
      "glUniformMatrix4fv",
      "glActiveTextureARB",
  };
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    SCOPED_TRACE(slot);
    // expected is given names for the first 20 slots only; the condition on slot keeps the later
    // ones from being read out of it.
    EXPECT_STREQ(entry_point_names[slot], slot < 20 ? expected[slot] : "");
  }
}

TEST(EntryPointTable, LoadsTwentyNamedSlotsAndNeverAsksForEmptyNames) {
  load_with(nullptr);
  // An ASSERT, because the loop below indexes asked by slot and would read past its end if fewer
  // names had been recorded.
  ASSERT_EQ(asked.size(), 20u);
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    SCOPED_TRACE(slot);
    if (slot < 20) {
      EXPECT_EQ(asked[slot], entry_point_names[slot]);
      EXPECT_EQ(gl_entry_point_address(slot), &fake_function_bytes[slot]);
    } else {
      EXPECT_EQ(gl_entry_point_address(slot), nullptr);
    }
  }
  // The named fields are the numbered slots.
  EXPECT_EQ(reinterpret_cast<void*>(gl_entry_points.glCreateProgram), &fake_function_bytes[0]);
  EXPECT_EQ(reinterpret_cast<void*>(gl_entry_points.glGetInfoLogARB), &fake_function_bytes[11]);
  EXPECT_EQ(reinterpret_cast<void*>(gl_entry_points.glActiveTextureARB), &fake_function_bytes[19]);
  EXPECT_EQ(gl_missing_entry_point(), nullptr);
  // The slots just outside the table, on either side, must answer null instead of reading beyond
  // it.
  EXPECT_EQ(gl_entry_point_address(-1), nullptr);
  EXPECT_EQ(gl_entry_point_address(32), nullptr);
}

TEST(EntryPointTable, StopsAtTheFirstNameNotFound) {
  // The first slot, two in the middle and the last named one. With slot 5 missing, names 0 to 5
  // are asked for, slots 0 to 4 are filled and the search ends there.
  for (int missing : {0, 5, 10, 19}) {
    SCOPED_TRACE(missing);
    load_with(entry_point_names[missing]);
    EXPECT_EQ(asked.size(), static_cast<size_t>(missing + 1));
    for (int slot = 0; slot < gl_entry_point_count; ++slot) {
      EXPECT_EQ(gl_entry_point_address(slot) != nullptr, slot < missing) << "slot " << slot;
    }
    EXPECT_STREQ(gl_missing_entry_point(), entry_point_names[missing]);
  }
}

TEST(EntryPointTable, ALaterLoadLeavesNothingOfAnEarlierOne) {
  load_with(nullptr);
  ASSERT_EQ(gl_missing_entry_point(), nullptr);
  // No clearing in between: the second context lacks slot 7, so slots 7 to 31 are empty.
  asked.clear();
  unknown_name = entry_point_names[7];
  gl_entry_points_load(fake_lookup);
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    EXPECT_EQ(gl_entry_point_address(slot) != nullptr, slot < 7) << "slot " << slot;
  }
  EXPECT_STREQ(gl_missing_entry_point(), "glUniform4fv");
}

TEST(RendererInit, ResetsTheStateAndLoads) {
  // Made-up non-null pointers play the leftovers of earlier drawing. They point at no real object,
  // so the reset has to overwrite them without following them.
  renderer_state.current_program = reinterpret_cast<ShaderProgram*>(&fake_function_bytes[1]);
  for (auto& bound : renderer_state.bound_textures) {
    bound = reinterpret_cast<Texture*>(&fake_function_bytes[2]);
  }
  std::memset(&gl_entry_points, 0, sizeof gl_entry_points);
  asked.clear();
  unknown_name = nullptr;
  renderer_init(1280, 720, fake_lookup);
  EXPECT_EQ(renderer_state.viewport_width, 1280);
  EXPECT_EQ(renderer_state.viewport_height, 720);
  EXPECT_EQ(renderer_state.field_of_view, 45.0f);
  // The ratio stays 4:3 although the viewport passed in is 1280 x 720: it is not derived from the
  // size, which would give 16:9.
  EXPECT_EQ(renderer_state.aspect_ratio, 4.0f / 3.0f);
  EXPECT_EQ(renderer_state.current_program, nullptr);
  for (Texture* bound : renderer_state.bound_textures) EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(asked.size(), 20u);
  EXPECT_NE(gl_entry_points.glUseProgram, nullptr);
}

TEST(RendererCheck, NamesTheFirstMissingEntryPointWithoutTouchingGl) {
  // No context is current here: the slot check must come before any GL call.
  load_with("glGetInfoLogARB");
  // Slots 0 to 10 now hold addresses of plain bytes and slot 11 is null, so a check that called
  // through the table before looking at the slots would crash here.
  const char* problem = renderer_check_context();
  ASSERT_NE(problem, nullptr);
  EXPECT_STREQ(problem, "the OpenGL function glGetInfoLogARB is missing");
}

TEST(GlPathOf, TheVersionTextSaysEs) {
  struct Case {
    const char* version;
    GlPath path;
  };
  // Only the path is chosen here, not whether the version is usable: ES-CM 1.1 goes to the ES path
  // and is refused by gl_context_problem. A text one letter short of "ES", an empty one and null
  // all fall to the desktop path.
  const Case cases[] = {
      {"OpenGL ES 3.2 Mesa 22.3.6", gl_path_es},
      {"OpenGL ES 2.0 (WebGL 1.0)", gl_path_es},
      {"OpenGL ES-CM 1.1", gl_path_es},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", gl_path_desktop},
      {"OpenGL 2.1", gl_path_desktop},
      {"OpenGL E", gl_path_desktop},
      {"", gl_path_desktop},
      {nullptr, gl_path_desktop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version != nullptr ? c.version : "(null)");
    EXPECT_EQ(gl_path_of(c.version), c.path);
  }
}

// What the loading asks for on the ES path, and where it puts what it finds.
TEST(EntryPointTable, EsPathTakesTheCoreNamesAndTheEsExtras) {
  // The loader reads this global to choose its names; no context is needed, so the test sets it by
  // hand.
  gl_path = gl_path_es;
  std::memset(&gl_entry_points, 0, sizeof gl_entry_points);
  asked.clear();
  unknown_name = nullptr;
  gl_entry_points_load(fake_lookup);
  // Put back before the first ASSERT: a failing ASSERT leaves the test at once, and the tests
  // after it would then load on the ES path.
  gl_path = gl_path_desktop;
  // The 20 named slots come first, then the 8 ES extras, recorded at 20 to 27.
  ASSERT_EQ(asked.size(), 28u);
  for (int slot = 0; slot < 20; ++slot) {
    SCOPED_TRACE(slot);
    // These three slots have ARB names in the table. On ES they keep their slot but are looked up
    // under the core names checked below.
    const bool renamed = slot == 10 || slot == 11 || slot == 19;
    EXPECT_EQ(asked[slot] == entry_point_names[slot], !renamed);
    EXPECT_NE(gl_entry_point_address(slot), nullptr);
  }
  EXPECT_EQ(asked[10], "glGetShaderiv");
  EXPECT_EQ(asked[11], "glGetShaderInfoLog");
  EXPECT_EQ(asked[19], "glActiveTexture");
  for (int entry = 0; entry < gl_es_entry_point_count; ++entry) {
    EXPECT_EQ(asked[20 + entry], es_extra_entry_point_names[entry]);
  }
  EXPECT_EQ(asked[20], "glGetProgramiv");
  EXPECT_EQ(asked[27], "glDisableVertexAttribArray");
  EXPECT_NE(gl_es_entry_points.glGetProgramInfoLog, nullptr);
  EXPECT_NE(gl_es_entry_points.glDisableVertexAttribArray, nullptr);

  // An extra that is missing is named by the check; the desktop path clears the extras.
  gl_path = gl_path_es;
  unknown_name = "glBufferData";
  std::memset(&gl_entry_points, 0, sizeof gl_entry_points);
  gl_entry_points_load(fake_lookup);
  EXPECT_STREQ(gl_missing_entry_point(), "glBufferData");
  // A renamed slot is reported under the name that was asked for, not under the ARB name the table
  // holds for slot 11.
  unknown_name = "glGetShaderInfoLog";
  std::memset(&gl_entry_points, 0, sizeof gl_entry_points);
  gl_entry_points_load(fake_lookup);
  EXPECT_STREQ(gl_missing_entry_point(), "glGetShaderInfoLog");
  // The checks since the switch to ES are EXPECTs, which do not return, so a failure among them
  // cannot skip this reset.
  gl_path = gl_path_desktop;
  // load_with leaves gl_es_entry_points alone, so the null expected below has to come from the
  // loader's own clearing.
  load_with(nullptr);
  EXPECT_EQ(gl_es_entry_points.glGetProgramiv, nullptr);
  EXPECT_EQ(gl_missing_entry_point(), nullptr);
}

TEST(ContextProblem, VersionsAndExtensions) {
  // Both required names, in the opposite order to the one they are reported in and with an
  // unrelated name between them, so the search may not rely on position.
  const char* const both = "GL_ARB_multitexture GL_EXT_foo GL_ARB_shader_objects";
  struct Case {
    const char* version;
    const char* extensions;
    const char* problem;  // null: usable
  };
  // The major version is read as a whole number: "10.0" passes, though its first digit alone would
  // be below 2. A bare "2" without a minor part is refused. With both extensions absent,
  // GL_ARB_shader_objects is named first. In the last row a longer lookalike comes before the real
  // name and must not end the search.
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", both, nullptr},
      {"2.0", "GL_ARB_shader_objects GL_ARB_multitexture", nullptr},
      {"2.1.2 NVIDIA 340", both, nullptr},
      {"10.0", both, nullptr},
      {"1.1.0", both, "OpenGL 2.0 or later is needed; this context offers \"1.1.0\""},
      {"1.5 Mesa", both, "OpenGL 2.0 or later is needed; this context offers \"1.5 Mesa\""},
      // ES 2.0 and later take the ES path, which needs no extension.
      {"OpenGL ES 3.2 Mesa 22.3.6", both, nullptr},
      {"OpenGL ES 2.0 (WebGL 1.0 (OpenGL ES 2.0 Chromium))", "", nullptr},
      {"OpenGL ES 2.0", nullptr, nullptr},
      {"OpenGL ES-CM 1.1 Mesa 22.3.6", both,
       "OpenGL ES 2.0 or later is needed; this context offers \"OpenGL ES-CM 1.1 Mesa 22.3.6\""},
      {"OpenGL ES 1.1", both,
       "OpenGL ES 2.0 or later is needed; this context offers \"OpenGL ES 1.1\""},
      {"OpenGL ES", both, "OpenGL ES 2.0 or later is needed; this context offers \"OpenGL ES\""},
      // Only the start of the text says ES.
      {"2.1 OpenGL ES compatible", both, nullptr},
      {"2", both, "OpenGL 2.0 or later is needed; this context offers \"2\""},
      {"", both, "the OpenGL context reports no version"},
      {nullptr, both, "the OpenGL context reports no version"},
      {"3.0", nullptr, "the OpenGL extension GL_ARB_shader_objects is missing"},
      {"3.0", "GL_ARB_multitexture", "the OpenGL extension GL_ARB_shader_objects is missing"},
      {"3.0", "GL_ARB_shader_objects", "the OpenGL extension GL_ARB_multitexture is missing"},
      // A longer name that starts with a required one does not count.
      {"3.0", "GL_ARB_shader_objects_x GL_ARB_multitexture",
       "the OpenGL extension GL_ARB_shader_objects is missing"},
      {"3.0", "XGL_ARB_shader_objects GL_ARB_multitexture",
       "the OpenGL extension GL_ARB_shader_objects is missing"},
      {"3.0", "GL_ARB_shader_objects_x GL_ARB_shader_objects GL_ARB_multitexture", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version != nullptr ? c.version : "(null)");
    SCOPED_TRACE(c.extensions != nullptr ? c.extensions : "(null)");
    const char* problem = gl_context_problem(c.version, c.extensions);
    if (c.problem == nullptr) {
      // The streamed text is evaluated only when the check fails, and then problem is not null.
      EXPECT_EQ(problem, nullptr) << problem;
    } else {
      EXPECT_STREQ(problem, c.problem);
    }
  }
}

using RealContext = GlTest;

// Tests above leave fake addresses in the global table; the renderer_init call in SetUp replaces
// them with the driver's before this body runs.
TEST_F(RealContext, MesaContextPassesTheCheck) {
  // GlTest::SetUp has loaded the table through eglGetProcAddress.
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(gl_entry_point_address(slot) != nullptr, slot < 20);
  }
  EXPECT_EQ(renderer_check_context(), nullptr);
}

// Each test of this suite runs once per path, with the path as its parameter.
class RealContexts : public GlPathTest {};
INSTANTIATE_ON_BOTH_GL_PATHS(RealContexts);

TEST_P(RealContexts, MesaContextTakesItsPathAndPassesTheCheck) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  // Ten characters take in the space after "ES", so "OpenGL ES-CM" would not match. Comparing two
  // truth values catches an ES text on the desktop path as well as the reverse.
  EXPECT_EQ(std::strncmp(version, "OpenGL ES ", 10) == 0, GetParam() == gl_path_es) << version;
  EXPECT_EQ(gl_path, GetParam());
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(gl_entry_point_address(slot) != nullptr, slot < 20);
  }
  // On desktop the extras must be null even when an ES run came before in the same process.
  EXPECT_EQ(gl_es_entry_points.glBindBuffer != nullptr, GetParam() == gl_path_es);
  EXPECT_EQ(renderer_check_context(), nullptr);
}
