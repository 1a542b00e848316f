// A small mesh in caller-owned arrays, drawn in immediate mode, or on an ES context from
// vertex buffers; and the full-screen quad.
#pragma once

#include <cstdint>

// Allocated zero-filled and filled by its owner; the arrays stay the owner's.
struct QuadMesh {
  const float* vertices;       // x, y, z per vertex; null: no geometry
  int32_t vertex_value_count;  // floats in vertices; drawing does not read it
  const float* normals;        // x, y, z per vertex, or null
  const float* texcoords;      // s, t per vertex, or null
  const uint16_t* indices;     // vertex numbers in drawing order, or null: array order
  int32_t element_count;       // vertices issued
  int32_t primitive;           // index into primitive_table; others draw as 0
  // The ES path only: GL buffers holding the positions and the indices, made by
  // mesh_upload; 0 when not made. They go with the GL context.
  uint32_t vertex_buffer;
  uint32_t index_buffer;
};

// Kind 0 GL_TRIANGLES, kind 1 GL_TRIANGLE_FAN.
extern const uint32_t primitive_table[2];

// Two counter-clockwise triangles over -1..1 in x and y.
extern const float quad_vertices[12];
extern const float quad_texcoords[8];
extern const uint16_t quad_indices[6];

// On the ES path, which has no immediate mode: copies the positions (vertex_value_count
// floats) and the indices (element_count of them, when the mesh has indices) into GL
// buffers once, for mesh_draw. Normals and texture coordinates stay behind: no shader of
// this system reads them. On the desktop path it does nothing: immediate mode reads the
// arrays in every draw.
void mesh_upload(QuadMesh* mesh);

// Issues the mesh's vertices between glBegin and glEnd, each with its own normal and
// texture coordinate; nothing at all when the mesh has no vertices. On the ES path it draws
// the uploaded buffers instead, the positions going to the current program's first
// standard attribute (cai_Vertex), and leaves no attribute array enabled and no buffer
// bound; nothing is drawn without uploaded buffers or without that attribute.
void mesh_draw(const QuadMesh* mesh);

// Disables the client arrays (vertex, normal, texture coordinate) matching the arrays the
// mesh has; nothing when it has no vertices. ES has no client arrays, and its mesh_draw
// leaves nothing enabled: nothing to do there.
void mesh_disable_arrays(const QuadMesh* mesh);
