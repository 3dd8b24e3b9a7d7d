// The camera of the last rendered view, kept low in the tree because the model drawing (levels
// of detail) and the engine sound read it as well as the scene that writes it.
#pragma once

// Position (ft), rotation (row-major 3 x 3 whose columns are the camera's x, y and z axes in
// world coordinates; it looks along minus the third column) and velocity (ft/s). The scene
// writes position and rotation; the first-person view and the frame loop write the velocity; the
// engine sound listens from here and the models choose their level of detail by the distance to
// its position. All zero until the first view is drawn.
struct ViewCamera {
  float position[3];
  float rotation[9];
  float velocity[3];
};
extern ViewCamera view_camera;

// Half the width and height of the view at distance 1, written by set_projection; the units of
// all 2D overlay drawing (HUD, menus, editor). 0 until the first projection.
extern float view_half_width;
extern float view_half_height;
