-- Builds effect entries for the meta effect fixtures.
MetaEffectLib = {}

function MetaEffectLib.AlphaRef(value)
    return '<RenderState State="AlphaRef" Value="' .. value .. '"/>'
end
