/* controller.h -- what the outside controller's services (services.c) count
 * for its main program: the turns asked of the drive, the front camera's
 * looks. */
#ifndef OUTSIDE_CONTROLLER_H
#define OUTSIDE_CONTROLLER_H

extern int turns, looks;

#endif
