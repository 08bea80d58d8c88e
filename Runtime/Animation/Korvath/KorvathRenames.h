// Field renames of older stored layouts, registered with the converting reader once at start-up
// (the Animator's class initialisation calls these). Header-only so the runtime library itself
// does not depend on the serialization library.
#pragma once

#include "Runtime/Serialization/SafeReadTransfer.h"

namespace korvath
{
inline void RegisterControllerConstantRenames()
{
    RegisterRenamedField("ControllerConstant", "m_HumanLayerCount", "m_LayerCount");
    RegisterRenamedField("ControllerConstant", "m_HumanLayerArray", "m_LayerArray");
}

inline void RegisterStateConstantRenames()
{
    RegisterRenamedField("StateConstant", "m_ID", "m_PathID");
}

inline void RegisterAvatarConstantRenames()
{
    RegisterRenamedField("AvatarConstant", "m_Skeleton", "m_AvatarSkeleton");
    RegisterRenamedField("AvatarConstant", "m_SkeletonPose", "m_AvatarSkeletonPose");
}
}
