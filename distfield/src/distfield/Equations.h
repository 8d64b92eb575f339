#pragma once

namespace distfield {

// Real roots of a·x² + b·x + c = 0 and of a·x³ + b·x² + c·x + d = 0, each
// falling back to the lower degree when its leading factor is negligible.
// Returns the number of roots written; -1 when every x solves it.
int solveQuadratic(double roots[2], double a, double b, double c);
int solveCubic(double roots[3], double a, double b, double c, double d);

}  // namespace distfield
