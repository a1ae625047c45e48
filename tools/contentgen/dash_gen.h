// The dashboards of the roster cars: each car's dashboard type and the layout that places its dials, lights,
// gear and read-outs, written into its definition.
#pragma once

struct CarDefinition;

// Fills the definition's dashboard block for the roster car of the given code.
void MakeDashboard(const char* carCode, int rosterIndex, CarDefinition& definition);
// The dashboard type a roster car gets (1 to 6).
int DashboardTypeOf(const char* carCode, int rosterIndex);
