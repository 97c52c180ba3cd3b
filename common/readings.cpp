/* readings.cpp -- the readings that more than one module stores.
 *
 * The patrol search, the collection and the avoidance manoeuvre all poll the
 * drive into speed and dist; the collection and the manoeuvre both test the
 * battery through volt. Defined here rather than in one of them, so
 * that each module's library links alone: a controller that takes only the
 * patrol search needs no collection module to define what the search writes. */
#include "common/robot.h"

double volt;
int speed;
int dist;
