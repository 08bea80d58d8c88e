// Gives a behaviour's serialized fields the values its source names, so the scene's file stores
// them through the behaviour's own write pass. Only fields the serializer writes may be given;
// each value is checked against the field's managed type.
#pragma once

#include <functional>
#include <string>

class CodeBehaviour;
class Object;
class SourceNode;
struct ComponentSource;

// Finds what a reference value names ({"object": path} or an asset form); null after calling
// `node.Fail` is not allowed: it fails with the reason itself.
typedef std::function<Object*(const SourceNode& reference)> ScriptFieldReferenceFinder;

// Empty on success, else the error naming the file and the field. `referenced` is told each
// engine object a reference field was given (the component itself, not its game object).
std::string SetScriptFieldValues(CodeBehaviour& behaviour, const ComponentSource& source, const ScriptFieldReferenceFinder& find,
                                 const std::function<void(Object* referenced)>& referenced = {});
