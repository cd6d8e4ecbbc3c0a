// Binding a technique's named shader-constant components to tuning parameters.
#include "Effects/Materials/Material.h"
#include "Effects/Technique.h"
#include "Utils/TuningControl/TuningControl.h"

namespace
{
// Registers one parameter per named component, each with a setter made for
// (variable name, component).
template <class MakeSetter>
void BindComponents(const EffectVariableTable& variables, TuningControl* tuningControl, const std::string& prefix,
                    MakeSetter makeSetter)
{
    // Without a tuning control there is nothing to bind to, and the call does nothing.
    if (!tuningControl)
        return;
    for (const auto& entry : variables)
        for (int component = 0; component < 4; ++component)
        {
            // Components 0 to 3 follow the order x, y, z, w given to DeclareVariable; a component
            // with an empty name gets no parameter.
            const std::string& tuningName = entry.second.tuningNames[static_cast<size_t>(component)];
            if (!tuningName.empty())
                tuningControl->BindValue(prefix + tuningName, makeSetter(entry.first, component));
        }
}
}  // namespace

void Technique::SetVectorComponent(const std::string& name, int component, float value)
{
    // The use test comes before GetVariable, which would otherwise create the missing variable.
    if (!IsVariableUsed(name) || component < 0 || component > 3)
        return;
    EffectVariablePtr variable = GetVariable(name);
    float vector[4];
    const float* current = variable->GetVectorPtr();
    std::copy(current, current + 4, vector);
    // The variable is written as a whole, so the other three values are carried over: {1, 2, 3, 4}
    // with component 2 set to 9 becomes {1, 2, 9, 4}.
    vector[component] = value;
    variable->SetVector(vector);
}

void Technique::BindMaterialTuning(Material* material, TuningControl* tuningControl, const std::string& prefix)
{
    BindComponents(m_variables, tuningControl, prefix, [material](const std::string& name, int component) {
        // Reaches whatever technique the material holds when the value changes.
        return [material, name, component](float value) {
            // Looked up on each change; while the material has no technique the change is dropped.
            if (Technique* technique = material->GetTechnique())
                technique->SetVectorComponent(name, component, value);
        };
    });
}

void Technique::BindTechniqueTuning(TuningControl* tuningControl, const std::string& prefix)
{
    BindComponents(m_variables, tuningControl, prefix, [this](const std::string& name, int component) {
        // Captures this object's address, so the technique must outlive the binding, and copies of
        // it are not tuned. The name is captured by value and does not depend on the table entry.
        return [this, name, component](float value) { SetVectorComponent(name, component, value); };
    });
}
