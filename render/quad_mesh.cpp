#include "render/quad_mesh.h"

#include "render/gl_entry_points.h"

const uint32_t primitive_table[2] = {GL_TRIANGLES, GL_TRIANGLE_FAN};

const float quad_vertices[12] = {
    -1.0f, -1.0f, 0.0f,  //
    1.0f,  -1.0f, 0.0f,  //
    1.0f,  1.0f,  0.0f,  //
    -1.0f, 1.0f,  0.0f,
};
const float quad_texcoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
const uint16_t quad_indices[6] = {0, 1, 2, 2, 3, 0};

void mesh_draw(const QuadMesh* mesh) {
  if (mesh->vertices == nullptr) return;
  const bool known = mesh->primitive == 0 || mesh->primitive == 1;
  glBegin(primitive_table[known ? mesh->primitive : 0]);
  for (int32_t i = 0; i < mesh->element_count; ++i) {
    const int32_t n = mesh->indices != nullptr ? mesh->indices[i] : i;
    if (mesh->normals != nullptr) glNormal3fv(mesh->normals + 3 * n);
    if (mesh->texcoords != nullptr) glTexCoord2fv(mesh->texcoords + 2 * n);
    glVertex3fv(mesh->vertices + 3 * n);
  }
  glEnd();
}

void mesh_disable_arrays(const QuadMesh* mesh) {
  if (mesh->vertices == nullptr) return;
  glDisableClientState(GL_VERTEX_ARRAY);
  if (mesh->normals != nullptr) glDisableClientState(GL_NORMAL_ARRAY);
  if (mesh->texcoords != nullptr) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
