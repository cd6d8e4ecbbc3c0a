-- Builds the texture stages of effect files: a map's texture on its own
-- coordinate set, combined with what an earlier stage or the vertex colour
-- gives.
StageLib = {}

local function Entry(kind, state, value)
    return '<' .. kind .. ' State="' .. state .. '" Value="' .. value .. '"/>'
end

-- A stage that samples the named map on coordinate set `channel` and
-- combines its colour with `colourArgument` ("Diffuse", "Current",
-- "TFactor") by `operation` (a texture operation keyword). The alpha passes
-- the argument's alpha through.
function StageLib.TexturedStage(map, channel, operation, colourArgument)
    return '<Stage>'
        .. '<Texture Value="Variable:' .. map .. '"/>'
        .. Entry('TextureStageState', 'TexCoordIndex', channel)
        .. Entry('TextureStageState', 'TextureTransformFlags', 'Variable:' .. map .. 'TransformFlags')
        .. Entry('TextureStageState', 'ColorOp', operation)
        .. Entry('TextureStageState', 'ColorArg1', 'Texture')
        .. Entry('TextureStageState', 'ColorArg2', colourArgument)
        .. Entry('TextureStageState', 'AlphaOp', 'SelectArg1')
        .. Entry('TextureStageState', 'AlphaArg1', colourArgument)
        .. Entry('SamplerState', 'AddressU', 'Variable:' .. map .. 'AddressU')
        .. Entry('SamplerState', 'AddressV', 'Variable:' .. map .. 'AddressV')
        .. Entry('SamplerState', 'MinFilter', 'Linear')
        .. Entry('SamplerState', 'MagFilter', 'Linear')
        .. Entry('SamplerState', 'MipFilter', 'Linear')
        .. '</Stage>'
end

-- The texture operation of a diffuse colour mix: 1 multiply, 2 overlay,
-- 3 add, 4 colour (the map's colour alone), 5 screen. Unknown modes multiply.
function StageLib.MixOperation(mode)
    local operations = {'Modulate', 'Modulate2x', 'Add', 'SelectArg1', 'AddSmooth'}
    return operations[mode] or 'Modulate'
end
