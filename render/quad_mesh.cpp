#include "render/quad_mesh.h"

#include "render/gl_entry_points.h"
#include "render/renderer_state.h"
#include "render/shader_program.h"

const uint32_t primitive_table[2] = {GL_TRIANGLES, GL_TRIANGLE_FAN};

const float quad_vertices[12] = {
    -1.0f, -1.0f, 0.0f,  //
    1.0f,  -1.0f, 0.0f,  //
    1.0f,  1.0f,  0.0f,  //
    -1.0f, 1.0f,  0.0f,
};
const float quad_texcoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
const uint16_t quad_indices[6] = {0, 1, 2, 2, 3, 0};

static GLenum primitive_of(const QuadMesh* mesh) {
  const bool known = mesh->primitive == 0 || mesh->primitive == 1;
  return primitive_table[known ? mesh->primitive : 0];
}

void mesh_upload(QuadMesh* mesh) {
  if (gl_path != gl_path_es || mesh->vertices == nullptr) return;
  const GlEsEntryPoints& es = gl_es_entry_points;
  if (mesh->vertex_buffer == 0 && mesh->vertex_value_count > 0) {
    GLuint name = 0;
    es.glGenBuffers(1, &name);
    es.glBindBuffer(GL_ARRAY_BUFFER, name);
    es.glBufferData(GL_ARRAY_BUFFER,
                    static_cast<GLsizeiptr>(mesh->vertex_value_count) * sizeof(float),
                    mesh->vertices, GL_STATIC_DRAW);
    es.glBindBuffer(GL_ARRAY_BUFFER, 0);
    mesh->vertex_buffer = name;
  }
  if (mesh->index_buffer == 0 && mesh->indices != nullptr && mesh->element_count > 0) {
    GLuint name = 0;
    es.glGenBuffers(1, &name);
    es.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    es.glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                    static_cast<GLsizeiptr>(mesh->element_count) * sizeof(uint16_t), mesh->indices,
                    GL_STATIC_DRAW);
    es.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    mesh->index_buffer = name;
  }
}

// The ES form of mesh_draw: the same vertices in the same order, from the buffers.
static void mesh_draw_buffers(const QuadMesh* mesh) {
  const ShaderProgram* program = renderer_state.current_program;
  const GLint position = program != nullptr ? program->attribute_locations[0] : -1;
  const bool indexed = mesh->indices != nullptr;
  if (position < 0 || mesh->vertex_buffer == 0 || (indexed && mesh->index_buffer == 0) ||
      mesh->element_count <= 0) {
    return;
  }
  const GlEsEntryPoints& es = gl_es_entry_points;
  const GLuint attribute = static_cast<GLuint>(position);
  es.glBindBuffer(GL_ARRAY_BUFFER, mesh->vertex_buffer);
  es.glVertexAttribPointer(attribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  es.glEnableVertexAttribArray(attribute);
  if (indexed) {
    es.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->index_buffer);
    glDrawElements(primitive_of(mesh), mesh->element_count, GL_UNSIGNED_SHORT, nullptr);
    es.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawArrays(primitive_of(mesh), 0, mesh->element_count);
  }
  es.glDisableVertexAttribArray(attribute);
  es.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A build for ES contexts only (the web's) has no immediate mode to link against.
#if defined(DEMO_GL_ES_ONLY)

void mesh_draw(const QuadMesh* mesh) {
  if (mesh->vertices != nullptr && gl_path == gl_path_es) mesh_draw_buffers(mesh);
}

void mesh_disable_arrays(const QuadMesh*) {}

#else

void mesh_draw(const QuadMesh* mesh) {
  if (mesh->vertices == nullptr) return;
  if (gl_path == gl_path_es) {
    mesh_draw_buffers(mesh);
    return;
  }
  glBegin(primitive_of(mesh));
  for (int32_t i = 0; i < mesh->element_count; ++i) {
    const int32_t n = mesh->indices != nullptr ? mesh->indices[i] : i;
    if (mesh->normals != nullptr) glNormal3fv(mesh->normals + 3 * n);
    if (mesh->texcoords != nullptr) glTexCoord2fv(mesh->texcoords + 2 * n);
    glVertex3fv(mesh->vertices + 3 * n);
  }
  glEnd();
}

void mesh_disable_arrays(const QuadMesh* mesh) {
  if (mesh->vertices == nullptr || gl_path == gl_path_es) return;
  glDisableClientState(GL_VERTEX_ARRAY);
  if (mesh->normals != nullptr) glDisableClientState(GL_NORMAL_ARRAY);
  if (mesh->texcoords != nullptr) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

#endif
