// The world's object-model hooks over the program's own readers: kind 0 handles hold an ObjectModel, kind 1
// handles a SolidHull.
#pragma once

class RigidBody;

// Installs readModel, freeModel, modelName, renameModel, flattenModel, objectModel and hullProfile.
void InstallWorldModelHooks();

// Builds the physics hull of a kind-1 handle into the body; ": OK" or the refusal text.
const char* BuildSolidHullBody(const void* hullModel, RigidBody& body, float scale);
