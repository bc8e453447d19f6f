// What every built-in pixel shader reads: fog colour and the alpha test.
layout(std140, binding = 0) uniform PixelConstants {
    int fogOn;
    float fogRed, fogGreen, fogBlue;
    int alphaTestOn;
    float alphaRef;  // 0 to 1
} pixelConstants;

vec4 Finish(vec4 colour, float fog)
{
    // The test passes what is above the reference.
    if (pixelConstants.alphaTestOn != 0 && colour.a <= pixelConstants.alphaRef) discard;
    if (pixelConstants.fogOn != 0)
        colour.rgb = mix(colour.rgb, vec3(pixelConstants.fogRed, pixelConstants.fogGreen, pixelConstants.fogBlue), fog);
    return colour;
}
