-- A script library as the shipped effects use them: functions that return
-- fragments of effect text for the values they are given.
EffTestLib = {}

function EffTestLib.TexCoordIndex(index)
    return '<TextureStageState State="TEXCOORDINDEX" Value="' .. index .. '"/>'
end

function EffTestLib.ColorOp(op)
    return '<TextureStageState State="COLOROP" Value="' .. op .. '"/>'
end
