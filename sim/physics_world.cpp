// The dynamics world and the joint group of one-tick joints, shared by all bikes.
#include "sim/physics_world.h"

#include <string.h>

#include "platform/log.h"

// Starts and closes the dynamics library and turns spring and damper pairs into contact joints.
// The world must exist before add_soft_contact runs, because the joint is created in it.
// contact_softness supplies the joint's softness, or stops it from being made.
dWorldID ode_world = nullptr;
dJointGroupID step_joint_group = nullptr;

int physics_world_create() {
  if (ode_world) return 1;
  dInitODE2(0);
  // Contacts, masses and the stiff clutch spring are tuned for double precision.
  if (!dCheckConfiguration("ODE_double_precision")) {
    log_printf("Dynamics library is not built in double precision\n");
    dCloseODE();
    return 0;
  }
  ode_world = dWorldCreate();
  dWorldSetGravity(ode_world, 0, -32, 0);
  step_joint_group = dJointGroupCreate(0);
  return 1;
}

void physics_world_destroy() {
  if (!ode_world) return;
  // The group goes first because its joints live in the world.
  dJointGroupDestroy(step_joint_group);
  dWorldDestroy(ode_world);
  step_joint_group = nullptr;
  ode_world = nullptr;
  dCloseODE();
}

int contact_softness(double kp, double kd, dReal *erp, dReal *cfm) {
  double sum = physics_step * kp + kd;
  // The negated test also refuses NaN. With kp = 1280 and kd = 10 the sum is 20, so ERP is 0.5 and
  // CFM 0.05.
  if (!(sum > 0)) return 0;
  *erp = physics_step * kp / sum;
  *cfm = 1 / sum;
  return 1;
}

void add_soft_contact(dBodyID body1, dBodyID body2, const dReal point[3], const dReal normal[3],
                      double depth, double kp, double kd) {
  dContact contact;
  memset(&contact, 0, sizeof contact);
  if (!contact_softness(kp, kd, &contact.surface.soft_erp, &contact.surface.soft_cfm)) return;
  contact.surface.mode = dContactSoftERP | dContactSoftCFM;
  contact.surface.mu = 0;
  for (int k = 0; k < 3; k++) {
    contact.geom.pos[k] = point[k];
    contact.geom.normal[k] = normal[k];
  }
  contact.geom.depth = depth;
  dJointID joint = dJointCreateContact(ode_world, step_joint_group, &contact);
  dJointAttach(joint, body1, body2);
}
