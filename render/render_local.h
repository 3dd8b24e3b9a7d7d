// Internals shared by the scene's files: what the view of view_camera can see.
#pragma once

struct Bike;
struct ModelPart;

// 1 while render_scene draws its perspective view of view_camera, whose frustum the tests below
// use; 0 otherwise (the editor's view from above, tests drawing a bike on their own), when they
// all answer 1. Written by render_scene only.
extern int view_culling;

// 0 when a sphere (centre in world ft, radius ft) lies wholly outside the view render_scene
// draws (view_camera with set_projection's half extents, near 0.25 ft, far 5000 ft), so that
// nothing drawn inside it could reach a pixel; 1 otherwise.
int sphere_in_view(const float centre[3], float radius);

// The same for a model drawn at position with rotation (row-major, columns = the model's axes):
// the sphere of model_radius, widened for a rotation that is not orthonormal.
int model_in_view(const ModelPart *model, const float position[3], const float rotation[9]);

// 0 when nothing of bike and its rider (the rigid parts in their bodies, the head, the posed
// rider and its plate) can show in the view; 1 otherwise.
int bike_in_view(const Bike *bike);
